/*
 * Carries out the file transfer commands, choosing the mode from the letters of the command word.
 * Sending tests what the caller may have, then sends one match or, in a batch, each permitted
 * match of each pattern, its name first. Receiving takes one named file, or loops over the names
 * the other side sends until none comes or a file fails. Both switch the line to transfer mode and
 * back, and share TransferState, where find_file leaves the current match in `found`.
 */
#include "transfer/transfer_commands.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "commands/split_words.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "terminal/capture.h"
#include "terminal/terminal_loop.h"
#include "transfer/modem7.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/xmodem_receive.h"
#include "transfer/xmodem_send.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;

constexpr const char* kNoFileName = "\r\nCannot send.\r\nFilename not specified.\r\n";
constexpr const char* kFileNotFound = "\r\nFile Not Found.\r\n";
constexpr const char* kMustSpecify = "\r\n%s: Must specify filename.\r\n";
constexpr const char* kSendingName = "Sending name: %s.";
constexpr const char* kCantSendName = "Can't send name!";
constexpr const char* kCantSendNameRemote = "\r\nCan't send name!\r\n";
constexpr const char* kReadyForBatch = "Ready for batch receive.\r\n";
constexpr const char* kReceiving = "Receiving %s.\r\n";
constexpr const char* kBadName = "\r\nBad file name received.\r\n";
constexpr const char* kSkipped = "\r\n%s skipped: Access Denied!\r\n";

constexpr uint16_t kSettleUnits = 10;
constexpr uint16_t kCallerStartUnits = 80;
constexpr uint16_t kBetweenFilesUnits = 10;

// Works in place, so the command word itself changes. The cast is needed because toupper is
// undefined for negative char values.
void upper_case(char* word) {
  for (; *word != '\0'; ++word) *word = static_cast<char>(std::toupper(static_cast<unsigned char>(*word)));
}

// Where the matches of `pattern` are: its characters up to the name.
void directory_of(const char* pattern, char (&directory)[kPathSize]) {
  // "C:\TXT\*.DOC" has a prefix of 7 characters and gives "C:\TXT\"; a bare pattern gives an empty
  // directory. A longer prefix is cut to leave room for the terminator.
  const size_t length = directory_prefix_length(pattern);
  const size_t kept = length < sizeof directory ? length : sizeof directory - 1;
  std::memcpy(directory, pattern, kept);
  directory[kept] = '\0';
}

// RXC, RMC and RTC ask for CRC blocks.
bool crc_asked(const char* command_word) { return std::strchr(command_word, 'C') != nullptr; }

void show_command_text(const char* command, const char* name, char* text, size_t size) {
  std::snprintf(text, size, "%s %s", command, name);
  screen::show_notice(text);
}

// A pattern with wildcards sends its first match only.
core::CommandStatus send_single(const char* pattern, bool with_header) {
  char directory[kPathSize];
  // Taken from the pattern, since the match is joined to it as a name alone.
  directory_of(pattern, directory);
  if (!find_file(pattern, true, 0)) {
    commands::show_message(kFileNotFound);
    return core::kStatusFailed;
  }
  return send_file({directory, transfer_state().found, with_header}) ? core::kStatusDone : core::kStatusFailed;
}

// The path of a pattern's match, as the sender opens it.
void match_path(const char* pattern, char (&path)[kPathSize]) {
  // Needs a successful find_file just before, as it reads the shared `found`. With "C:\TXT\*.DOC"
  // and a match A.DOC the path is "C:\TXT\A.DOC".
  std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(directory_prefix_length(pattern)), pattern,
                transfer_state().found.name);
}

// Whether a caller kept from the program's own files may not have this match (a program file,
// a link out of the callers' folder ...).
bool match_kept_from_caller(const char* pattern) {
  if (!commands::caller_kept_from_program_files()) return false;
  char path[kPathSize];
  match_path(pattern, path);
  return !commands::caller_may_reach(path);
}

// A single send refuses a pattern, or a first match, the caller may not have; a batch refuses
// only a pattern that leaves the callers' folder, and skips the matches.
bool refused_to_sender(const core::CommandWords& words, uint16_t patterns, bool batch) {
  if (!commands::caller_kept_from_program_files()) return false;
  // A batch passes words.count as `patterns`, so the second test is what ends the loop: with three
  // words, w takes 1 and 2.
  for (uint16_t w = 1; w <= patterns && w < words.count; ++w) {
    if (!commands::caller_may_reach(words.words[w])) return true;
    // This search overwrites `found`, which does no harm because send_single searches again from
    // the first match.
    if (!batch && find_file(words.words[w], true, 0) && match_kept_from_caller(words.words[w])) return true;
  }
  return false;
}

// The status ends the loop over patterns and the break ends the loop over matches, so the first
// file that fails stops the batch.
core::CommandStatus send_batch(const core::CommandWords& words, bool with_header) {
  TransferState& s = transfer_state();
  s.name_request_kept = false;
  core::CommandStatus status = core::kStatusDone;
  bool matched = false;
  for (uint16_t w = 1; w < words.count && status == core::kStatusDone; ++w) {
    // find_next goes on from the search held in `found`, so nothing in this loop may start another
    // search through find_file.
    for (bool first = true; find_file(words.words[w], first, 0); first = false) {
      if (match_kept_from_caller(words.words[w])) {
        commands::console_printf(core::program_state().output_mask, commands::console_window(), kSkipped,
                                 s.found.name);
        continue;
      }
      // Set only for a file that is offered: when every match was skipped, the batch ends as File
      // Not Found.
      matched = true;
      char directory[kPathSize];
      directory_of(words.words[w], directory);
      if (!send_name_and_file({directory, s.found, with_header})) {
        status = core::kStatusFailed;
        screen::close_notice();
        s.batch_mode = false;
        break;
      }
    }
  }
  if (!matched) {
    commands::show_message(kFileNotFound);
    return core::kStatusFailed;
  }
  // The closing ACK and EOT go out after a failed file too, since the break above leaves only the
  // loops. They are not sent when nothing matched.
  serial::send_char(ascii::kAck);
  serial::send_char(ascii::kEot);
  return status;
}

// The sender would wait out its whole opening: a name that cannot be written ends its batch too.
void refuse_batch_file() {
  serial::drain_line();
  // Two in a row, because XMODEM programs commonly ignore a single CAN, which line noise can
  // produce.
  serial::send_char(ascii::kCan);
  serial::send_char(ascii::kCan);
  serial::pause_and_flush(kSettleUnits);
}

// Each pass takes a name, makes it a DOS name, checks where it would land and only then receives
// the file.
core::CommandStatus receive_batch(const char* command_word) {
  TransferState& s = transfer_state();
  s.batch_mode = true;
  if (core::program_state().remote_active) {
    commands::console_puts(core::program_state().output_mask, commands::console_window(), kReadyForBatch);
    // Gives the caller time to start the send at the other end after reading the prompt.
    serial::pause(kCallerStartUnits);
  }
  // The command as it is rebuilt for each file; its words point in here.
  char command[kNameBufferSize + 16];
  char command_name[8];
  std::snprintf(command_name, sizeof command_name, "%s", command_word);
  // Failed until a file is received, so a batch in which no name arrives is a failure.
  core::CommandStatus status = core::kStatusFailed;
  char received[kNameBufferSize];
  while (receive_name(received)) {
    // Eight characters, the dot, three more and the terminator.
    char name[13];
    if (!batch_file_name(received, name)) {
      commands::console_puts(core::program_state().output_mask, commands::console_window(), kBadName);
      refuse_batch_file();
      break;
    }
    char path[kPathSize];
    // The test is made on the resolved path, where the file would be written, and not on the bare
    // name.
    if (commands::caller_kept_from_program_files() && resolve_receive_name(path, name) &&
        !commands::caller_may_reach(path)) {
      refuse_batch_file();
      commands::show_access_denied();
      status = core::kStatusFailed;
      break;
    }
    commands::console_printf(core::kChannelLocal, commands::console_window(), kReceiving, name);
    show_command_text(command_name, name, command, sizeof command);
    status = receive_file({name, crc_asked(command_name)});
    if (status != core::kStatusDone) break;
    serial::pause(kBetweenFilesUnits);
  }
  return status;
}

// Nobody saw the box of a command file: the terminal window and an open capture keep the text.
void leave_a_trace(const char* text) {
  commands::console_puts(core::kChannelLocal, terminal::terminal_window(), text);
  // The capture is fed directly, byte by byte, and only while the save_file setting is on.
  if (core::active_settings().save_file != 0) {
    for (const char* p = text; *p != '\0'; ++p) terminal::capture_byte(static_cast<uint8_t>(*p));
  }
}

}  // namespace

// A caller kept from the program's own files gets none of them, whatever a pattern matches.
bool matches_program_file(const core::CommandWords& words, uint16_t patterns) {
  // Stricter than refused_to_sender: every match of every pattern is looked at, and a single one
  // kept from the caller is enough for true.
  if (!commands::caller_kept_from_program_files()) return false;
  for (uint16_t w = 1; w <= patterns && w < words.count; ++w) {
    if (!commands::caller_may_reach(words.words[w])) return true;
    for (bool first = true; find_file(words.words[w], first, 0); first = false) {
      if (match_kept_from_caller(words.words[w])) return true;
    }
  }
  return false;
}

// The file is sent only when its name went through. On failure the user is told here, and the
// caller has only to end its batch.
bool send_name_and_file(const SendRequest& request) {
  const core::ProgramState& program = core::program_state();
  char text[48];
  // An 8.3 name of 12 characters makes a text of 27, well within the buffer; a longer one is cut.
  std::snprintf(text, sizeof text, kSendingName, request.file.name);
  screen::show_notice(text);
  if (!send_name(request.file.name)) {
    if (!program.remote_active) {
      core::ask(kCantSendName);  // a command file's box does not wait for a key
      if (program.command_file_active) leave_a_trace(kCantSendNameRemote);
    } else {
      // The message has to go out in the session's own word length and parity for the caller to
      // read it. Transfer mode is then entered again because send_batch still has its closing
      // bytes to send.
      leave_transfer_line();
      screen::close_notice();
      commands::console_puts(program.output_mask, commands::console_window(), kCantSendNameRemote);
      enter_transfer_line();
    }
    return false;
  }
  screen::close_notice();
  return send_file(request);
}

core::CommandStatus send_command(const core::CommandWords& words) {
  TransferState& s = transfer_state();
  core::ProgramState& program = core::program_state();
  serial::LineState& line = serial::line_state();
  // take_arrived looks at the carrier only while this is set.
  program.transfer_active = true;
  line.carrier_at_start = line.carrier_state;

  // Remains failed when the name is missing or empty, or access is refused.
  core::CommandStatus status = core::kStatusFailed;
  if (words.count < 2) {
    commands::show_message(kNoFileName);
  } else if (words.words[1][0] != '\0') {
    // The letters below are matched as capitals, so this comes first. "st" becomes ST, a batch
    // with headers; SM is a batch without them, and SX a single send.
    upper_case(words.words[0]);
    s.batch_mode = std::strpbrk(words.words[0], "MT") != nullptr;
    // Asked before the line changes mode, so that a refusal is shown with the session's settings.
    if (refused_to_sender(words, s.batch_mode ? words.count : 1, s.batch_mode)) {
      commands::show_access_denied();
    } else {
      enter_transfer_line();
      const bool with_header = std::strchr(words.words[0], 'T') != nullptr;
      status = s.batch_mode ? send_batch(words, with_header) : send_single(words.words[1], with_header);
    }
  }
  // Reached on every path; it does nothing when transfer mode was not entered.
  leave_transfer_line();
  s.batch_mode = false;
  program.transfer_active = false;
  return status;
}

core::CommandStatus receive_command(const core::CommandWords& words) {
  TransferState& s = transfer_state();
  core::ProgramState& program = core::program_state();
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  enter_transfer_line();
  // Lets the line settle in its new mode and drops what came in meanwhile, before any protocol
  // byte is read.
  serial::pause_and_flush(kSettleUnits);
  upper_case(words.words[0]);

  core::CommandStatus status = core::kStatusFailed;
  // An X anywhere means one named file: RXC is a single receive with CRC, while RMC has no X and
  // is a batch with CRC.
  if (std::strchr(words.words[0], 'X') != nullptr) {
    if (words.count < 2) {
      char text[48];
      std::snprintf(text, sizeof text, kMustSpecify, words.words[0]);
      commands::show_message(text);
    } else {
      status = receive_file({words.words[1], crc_asked(words.words[0])});
    }
  } else {
    status = receive_batch(words.words[0]);
  }
  screen::close_notice();
  // Must precede the report, which a remote caller reads with the session's word length and
  // parity.
  leave_transfer_line();
  s.batch_mode = false;
  program.transfer_active = false;
  report_transfer_result(status);
  return status;
}

}  // namespace quorin::transfer
