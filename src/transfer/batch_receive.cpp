/*
 * Turns the name and length a sender announced into an open file and the offset at which writing
 * starts. The name is cut to 8.3 form and given its place on disk before the transfer line is
 * left; questions and messages come after that, and the line is entered again whatever the
 * outcome. A file that is not resumed goes through the existing-file check, which may change the
 * path before it is opened.
 */
#include "transfer/batch_receive.h"

#include <cctype>
#include <cstring>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "screen/dialogs.h"
#include "transfer/modem7.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

constexpr const char* kBadName = "\r\nBad file name received.\r\n";
constexpr const char* kResume = "\n%s has %lu of %lld bytes - resume?";
constexpr const char* kResuming = "Resuming %s at %lu\r\n";
constexpr const char* kCantOpen = "\r\nCan't open %s\r\n";

bool nobody_to_ask() {
  const core::ProgramState& program = core::program_state();
  return program.remote_active || program.command_file_active;
}

}  // namespace

bool dos_name_for(const char* sent, char* out) {
  const char* base = sent;
  for (const char* p = sent; *p != '\0'; ++p) {
    // Each separator moves the start of the name on, so C:\UP\report.txt leaves report.txt and a
    // name ending in a separator leaves nothing.
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  char upper[kNameBufferSize] = {};
  for (size_t i = 0; base[i] != '\0' && i + 1 < sizeof upper; ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
  }
  // A leading dot would give an empty base name; what follows it is the name.
  const char* name = upper;
  while (*name == '.') ++name;
  // The extra byte stays NUL, since modem7_name writes 11 characters and no terminator. It splits
  // at the first dot: ARCHIVE.TAR.GZ becomes ARCHIVE.TAR.
  char eleven[kModem7NameSize + 1] = {};
  modem7_name(name, eleven);
  return batch_file_name(eleven, out);
}

BatchFile open_batch_target(const char* sent, int64_t length, bool may_resume, bool resume_asked,
                            BatchTarget& target) {
  target = BatchTarget{};
  char name[13];
  if (!dos_name_for(sent, name)) {
    commands::console_puts(core::program_state().output_mask, commands::console_window(), kBadName);
    return BatchFile::Refuse;
  }
  if (!resolve_receive_name(target.path, name)) return BatchFile::Refuse;
  leave_transfer_line();
  screen::close_notice();
  BatchFile result = BatchFile::Open;
  if (commands::refused_to_caller(target.path)) {
    result = BatchFile::Refuse;
  } else if (may_resume && length > 0 && find_file(target.path, true, 0) &&
             static_cast<int64_t>(transfer_state().found.size) < length) {
    // Copied now because the next search refills the shared search result.
    const uint32_t kept = transfer_state().found.size;
    char question[sizeof target.path + 48];
    std::snprintf(question, sizeof question, kResume, target.path, static_cast<unsigned long>(kept),
                  static_cast<long long>(length));
    if (resume_asked || nobody_to_ask() || core::ask(question) != 0) {
      // "r+b" keeps the contents, where "wb" would empty the file. If the open or the seek fails,
      // the file is reset and the offset stays 0, so the code below treats it like a resume that
      // was declined.
      target.file.reset(platform::dos_fopen(target.path, "r+b"));
      if (target.file && std::fseek(target.file.get(), static_cast<long>(kept), SEEK_SET) == 0) {
        target.offset = kept;
        commands::console_printf(core::kChannelLocal, commands::console_window(), kResuming, name,
                                 static_cast<unsigned long>(kept));
      } else {
        target.file.reset();
      }
    }
  }
  if (result == BatchFile::Open && !target.file) {
    if (!check_existing_file(target.path)) {
      // With nobody to ask, the check fails only when no free name was left; otherwise the user
      // chose to keep the old file.
      result = nobody_to_ask() ? BatchFile::Refuse : BatchFile::Skip;
    } else {
      target.file.reset(platform::dos_fopen(target.path, "wb"));
      if (!target.file) {
        char text[sizeof target.path + 16];
        std::snprintf(text, sizeof text, kCantOpen, target.path);
        commands::show_message(text);
        result = BatchFile::Refuse;
      }
    }
  }
  // Undoes leave_transfer_line, which is why the branches above set a result instead of returning.
  enter_transfer_line();
  return result;
}

}  // namespace quorin::transfer
