#include "commands/dispatcher.h"

#include <cstring>

#include "commands/console.h"
#include "commands/show_message.h"
#include "commands/split_words.h"
#include "commands/system_command.h"
#include "core/command_line.h"
#include "core/program_state.h"

namespace quorin::commands {

namespace {

constexpr const char* kBadParameter =
    "\r\n*** Bad or missing parameter ***\r\n*** to Quorin command.       ***\r\n";
constexpr const char* kNotForRemote = "Command not available to remote users!\r\n";
constexpr const char* kNotInCommandFile = "\r\nCommand not allowed!\r\n";
constexpr const char* kAccessDenied = "\r\nAccess Denied!\r\n";

constexpr uint8_t kLevelLeast = 0;
constexpr uint8_t kLevelMiddle = 1;
constexpr uint8_t kLevelMost = 2;

DispatcherState g_state;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first word of `text`, at most 9 characters, upper-cased.
void command_name(const char* text, char (&name)[kCommandNameMax + 1]) {
  while (is_blank(*text)) ++text;
  size_t n = 0;
  // Longer words are cut at the limit. Only the letters a to z are changed, whatever the locale.
  for (; text[n] != '\0' && !is_blank(text[n]) && n < kCommandNameMax; ++n) {
    const char c = text[n];
    name[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  name[n] = '\0';
}

// Below the highest level a line may not name another drive or folder: a colon, a backslash
// or, on this system, a slash.
bool names_a_path(const char* line) { return std::strpbrk(line, ":\\/") != nullptr; }

// The commands of the interpreter that would let a middle-level user leave the folder or change
// the environment the package runs in.
bool is_restricted_system_command(const char* name) {
  return std::strcmp(name, "CD") == 0 || std::strcmp(name, "PATH") == 0 || std::strcmp(name, "SET") == 0;
}

// The first word after SYS, which the middle level checks as if it had been typed alone.
bool sys_names_restricted_command(const char* line) {
  while (is_blank(*line)) ++line;
  while (*line != '\0' && !is_blank(*line)) ++line;
  // Given "SYS set X=1", the loops above step over SYS, and command_name then skips the blank and
  // yields "SET", which is restricted.
  char name[kCommandNameMax + 1];
  command_name(line, name);
  return is_restricted_system_command(name);
}

const CommandEntry* find_command(const char* name) {
  for (const CommandEntry& row : g_state.table) {
    if (row.name[0] == '\0') break;
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

core::CommandStatus run_handler(const CommandEntry& row) {
  // The handler's words are its own copy: a nested command line cannot disturb them.
  const SplitLine line(core::command_line);
  return row.handler(line.words());
}

DispatcherState& dispatcher_state() { return g_state; }

void reset_dispatcher_state() { g_state = DispatcherState{}; }

// The span does not own the rows, so the table passed in must outlive its use here.
void install_command_table(std::span<const CommandEntry> table) { g_state.table = table; }

std::span<const CommandEntry> command_table() { return g_state.table; }

core::CommandStatus run_command_line() {
  if (core::command_line[0] == '\0') return core::kStatusDone;
  char name[kCommandNameMax + 1];
  command_name(core::command_line, name);
  const core::CommandStatus status = dispatch_command(name);
  // dispatch_command resolves unknown names itself, so this status comes from a handler that
  // rejected its arguments.
  if (status == core::kStatusBadParameter) show_message(kBadParameter);
  return status;
}

// Expects `name` to be the first word of core::command_line, because the path checks and the
// handler read the line itself. The security level is checked first and can deny even a word the
// table does not know.
core::CommandStatus dispatch_command(const char* name) {
  const core::ProgramState& ps = core::program_state();
  const CommandEntry* row = find_command(name);
  core::CommandStatus status = row != nullptr ? core::kStatusDone : core::kStatusBadParameter;

  const uint8_t level = ps.security_level;
  // The whole line is searched, arguments included, so below the highest level "RP C:" is denied
  // because of its colon.
  if (level < kLevelMost && names_a_path(core::command_line)) {
    status = core::kStatusDenied;
  } else if (level == kLevelLeast && (std::strcmp(name, "SYS") == 0 || std::strcmp(name, "LOCAL") == 0)) {
    status = core::kStatusDenied;
  } else if (level == kLevelMiddle && std::strcmp(name, "SYS") == 0 &&
             sys_names_restricted_command(core::command_line)) {
    status = core::kStatusDenied;
  }

  // The status is still done here only if a row was found and no level check denied it, so `row`
  // can be used without a null test.
  if (status == core::kStatusDone) {
    if (ps.remote_active && (row->flags & kAllowRemote) == 0) {
      console_puts(core::kChannelLocal | core::kChannelRemote, console_window(), kNotForRemote);
      // A refusal by the flags is reported on the screen but returned as done, unlike a denial by
      // security level, which returns failed.
      return core::kStatusDone;
    }
    if (ps.command_file_active && (row->flags & kAllowCommandFile) == 0) {
      console_puts(core::kChannelLocal, console_window(), kNotInCommandFile);
      return core::kStatusDone;
    }
    return run_handler(*row);
  }

  if (status == core::kStatusBadParameter) {
    // The lowest level gets no system commands. The middle level gets them except the restricted
    // ones, so a bare "PATH" is denied as "SYS PATH" is.
    if (level == kLevelLeast || (level == kLevelMiddle && is_restricted_system_command(name))) {
      status = core::kStatusDenied;
    } else {
      char line[core::kCommandLineSize];
      std::memcpy(line, core::command_line, sizeof line);
      line[sizeof line - 1] = '\0';
      if (system_command_refused(line)) return core::kStatusFailed;
      run_system_command(line);
      // The system command's own outcome is not passed on; having been started counts as done.
      return core::kStatusDone;
    }
  }

  // Denials from the level checks and from the system command branch meet here. The text goes to
  // the current output channels, and the caller sees a plain failure.
  console_puts(ps.output_mask, console_window(), kAccessDenied);
  return core::kStatusFailed;
}


}  // namespace quorin::commands
