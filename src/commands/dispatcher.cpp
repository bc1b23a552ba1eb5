#include "commands/dispatcher.h"

#include <cstdio>
#include <cstring>

#include "commands/show_message.h"
#include "commands/split_words.h"
#include "commands/system_command.h"
#include "screen/command_line.h"
#include "shell/program_state.h"
#include "transfer/console.h"

namespace quorin::commands {

namespace {

constexpr const char* kBadParameter =
    "\r\n*** Bad or missing parameter ***\r\n*** to Quorin command.       ***\r\n";
constexpr const char* kNotForRemote = "Command not available to remote users!\r\n";
constexpr const char* kNotInCommandFile = "\r\nCommand not allowed!\r\n";
constexpr const char* kAccessDenied = "\r\nAccess Denied!\r\n";
constexpr const char* kNotAvailable = "\r\n%s: not available in this version.\r\n";

constexpr uint8_t kLevelLeast = 0;
constexpr uint8_t kLevelMiddle = 1;
constexpr uint8_t kLevelMost = 2;

CommandWords g_words;
// The name of the row whose handler runs, for handlers shared by several rows.
const char* g_running_name = "";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first word of `text`, at most 9 characters, upper-cased.
void command_name(const char* text, char (&name)[kCommandNameMax + 1]) {
  while (is_blank(*text)) ++text;
  size_t n = 0;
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
  char name[kCommandNameMax + 1];
  command_name(line, name);
  return is_restricted_system_command(name);
}

const CommandEntry* find_command(const char* name) {
  for (const CommandEntry& row : command_table()) {
    if (row.name[0] == '\0') break;
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

CommandStatus run_handler(const CommandEntry& row) {
  char line[screen::kCommandLineSize];
  std::memcpy(line, screen::command_line, sizeof line);
  line[sizeof line - 1] = '\0';
  // A nested command line gets words of its own; the outer handler finds its own again after.
  const CommandWords outer = g_words;
  const char* outer_name = g_running_name;
  g_words = CommandWords{};
  g_words.count = split_words(line, g_words.words);
  g_running_name = row.name;
  const CommandStatus status = row.handler();
  g_words = outer;
  g_running_name = outer_name;
  return status;
}

CommandWords& command_words() { return g_words; }

CommandStatus run_command_line() {
  if (screen::command_line[0] == '\0') return kStatusDone;
  char name[kCommandNameMax + 1];
  command_name(screen::command_line, name);
  const CommandStatus status = dispatch_command(name);
  if (status == kStatusBadParameter) show_message(kBadParameter);
  return status;
}

CommandStatus dispatch_command(const char* name) {
  const shell::ProgramState& ps = shell::program_state();
  const CommandEntry* row = find_command(name);
  CommandStatus status = row != nullptr ? kStatusDone : kStatusBadParameter;

  const uint8_t level = ps.security_level;
  if (level < kLevelMost && names_a_path(screen::command_line)) {
    status = kStatusDenied;
  } else if (level == kLevelLeast && (std::strcmp(name, "SYS") == 0 || std::strcmp(name, "LOCAL") == 0)) {
    status = kStatusDenied;
  } else if (level == kLevelMiddle && std::strcmp(name, "SYS") == 0 &&
             sys_names_restricted_command(screen::command_line)) {
    status = kStatusDenied;
  }

  if (status == kStatusDone) {
    if (ps.remote_active && (row->flags & kAllowRemote) == 0) {
      transfer::console_puts(shell::kChannelLocal | shell::kChannelRemote, transfer::console_window(), kNotForRemote);
      return kStatusDone;
    }
    if (ps.command_file_active && (row->flags & kAllowCommandFile) == 0) {
      transfer::console_puts(shell::kChannelLocal, transfer::console_window(), kNotInCommandFile);
      return kStatusDone;
    }
    return run_handler(*row);
  }

  if (status == kStatusBadParameter) {
    if (level == kLevelLeast || (level == kLevelMiddle && is_restricted_system_command(name))) {
      status = kStatusDenied;
    } else {
      char line[screen::kCommandLineSize];
      std::memcpy(line, screen::command_line, sizeof line);
      line[sizeof line - 1] = '\0';
      run_system_command(line);
      return kStatusDone;
    }
  }

  transfer::console_puts(ps.output_mask, transfer::console_window(), kAccessDenied);
  return kStatusFailed;
}

CommandStatus not_available() {
  char text[80];
  std::snprintf(text, sizeof text, kNotAvailable, g_running_name);
  show_message(text);
  return kStatusFailed;
}

}  // namespace quorin::commands
