/*
 * Settles the path under which a received file is stored. A name from the batch exchange is
 * reduced to valid DOS characters, then joined to the receive path, and last compared with what is
 * on disk. That check may change the path in the caller's buffer, so the file must be opened under
 * the path as it stands afterwards. When a remote caller or a command file is running no question
 * is asked, and a free name is looked for instead.
 */
#include "transfer/receive_names.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "screen/dialogs.h"
#include "transfer/messages.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

constexpr const char* kNameTooLong = "\r\nFile name too long.\r\n";
constexpr const char* kExists = "\n%s exists - erase?";
constexpr const char* kNameChanged = "Name changed to ";
constexpr const char* kNoFreeName = "\r\nNo free name for ";
constexpr const char* kDone = "\r\nSuccessful Transfer.\r\n";
constexpr const char* kFailed = "\r\nTransfer Failed.\r\n";

// The last characters tried, in order, when the name a file is received under is taken.
constexpr char kRenameEnds[] = "$0123456789";

constexpr const char* kDeviceNames[] = {"CON",  "NUL",  "PRN",  "AUX",  "CLOCK$", "COM1",
                                        "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};

bool valid_dos_character(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // strchr would also find the terminating NUL of its set.
  return c != '\0' && (std::isalnum(u) != 0 || std::strchr("!#$%&'()-@^_{}~`", c) != nullptr);
}

// DOS takes a device name with any extension for the device itself, so only the part before the
// dot is compared: CON.TXT is refused, CONFIG.TXT is not.
bool names_device(const char* name) {
  char base[9] = {};
  size_t i = 0;
  for (; name[i] != '\0' && name[i] != '.' && i < 8; ++i) base[i] = static_cast<char>(std::toupper(name[i]));
  for (const char* device : kDeviceNames) {
    if (std::strcmp(base, device) == 0) return true;
  }
  return false;
}

// The search refills the shared result in the transfer state; a size needed later must be copied
// before this runs.
bool exists(const char* path) { return find_file(path, true, 0); }

}  // namespace

bool resolve_receive_name(char* destination, const char* name) {
  const bool has_place = std::strpbrk(name, "\\/:") != nullptr;
  // A caller kept from the program's files receives into the callers' folder, the current one.
  const bool own_place = has_place || commands::caller_kept_from_program_files();
  // The configured path goes directly in front of the name with no separator added. A name that
  // carries its own place is used as it is.
  const char* prefix = own_place ? "" : core::config().receive_path;
  const int length = std::snprintf(destination, kPathSize, "%.*s%s",
                                   static_cast<int>(strnlen(prefix, sizeof core::config().receive_path)), prefix, name);
  // snprintf returns the length the whole path needs, so a value of kPathSize or more means it was
  // cut. A cut path could name a different file, hence the cleared destination.
  if (length >= 0 && static_cast<size_t>(length) < kPathSize) return true;
  destination[0] = '\0';
  commands::show_message(kNameTooLong);
  return false;
}

ExistingFile settle_existing_file(char* path) {
  if (!exists(path)) return ExistingFile::GoOn;
  const core::ProgramState& program = core::program_state();
  if (program.remote_active || program.command_file_active) {
    // The path must not be empty, or this index would wrap.
    const size_t last = std::strlen(path) - 1;
    const char original = path[last];
    // The view leaves out the terminating NUL, which would otherwise be tried as a character. A
    // taken REPORT.TXT is tried as REPORT.TX$, then REPORT.TX0 up to REPORT.TX9.
    for (const char end : std::string_view(kRenameEnds)) {
      path[last] = end;
      if (end != original && !exists(path)) {
        screen::close_notice();
        tell_output(kNameChanged);
        tell_output(path);
        tell_output("\r\n");
        return ExistingFile::GoOn;
      }
    }
    // Puts the name back, so that the message shows the one that was asked for.
    path[last] = original;
    // On the terminal window like the renaming, since a box would close before anyone read it.
    screen::close_notice();
    tell_output(kNoFreeName);
    tell_output(path);
    tell_output("\r\n");
    return ExistingFile::NoFreeName;
  }
  char question[kPathSize + 16];
  std::snprintf(question, sizeof question, kExists, path);
  if (core::ask(question) == 0) return ExistingFile::Declined;
  platform::dos_delete(path);
  return ExistingFile::GoOn;
}

// A declined question and a lack of free names both come out as false; a caller that must tell
// them apart can use settle_existing_file.
bool check_existing_file(char* path) { return settle_existing_file(path) == ExistingFile::GoOn; }

void report_transfer_result(core::CommandStatus status) {
  if (!core::program_state().remote_active) return;
  commands::console_puts(core::kChannelRemote, commands::console_window(), status == core::kStatusDone ? kDone : kFailed);
}

bool batch_file_name(const char* eleven, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < 8; ++i) {
    // Characters that are not valid are dropped, not replaced, and the padding goes the same way:
    // "MY FILE TXT" becomes MYFILE.TXT. The output needs up to 13 bytes with its NUL.
    if (valid_dos_character(eleven[i])) out[n++] = eleven[i];
  }
  const char ninth = eleven[8];
  // A NUL, space or SUB in ninth place means there is no extension.
  if (ninth != '\0' && ninth != ' ' && ninth != static_cast<char>(platform::ascii::kSub)) {
    const size_t dot = n;
    out[n++] = '.';
    for (size_t i = 8; i < 11 && eleven[i] != '\0'; ++i) {
      if (valid_dos_character(eleven[i])) out[n++] = eleven[i];
    }
    // Takes the dot back when no character of the extension was valid.
    if (n == dot + 1) n = dot;
  }
  out[n] = '\0';
  // An empty base leaves the dot in front, as in .TXT, and such a name is refused.
  return n > 0 && out[0] != '.' && !names_device(out);
}

}  // namespace quorin::transfer
