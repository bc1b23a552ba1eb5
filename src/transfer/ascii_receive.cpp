/*
 * Captures incoming text into a file until the read ends, SUB arrives or storing fails. ra_command
 * settles the path and opens the file before it touches the screen or the line, then passes each
 * byte from serial::transfer_receive to Capture::store, which writes it and may draw it. A failure
 * is only noted in the Capture during the loop; the message waits until the file is closed and the
 * notice gone.
 */
#include "transfer/ascii_receive.h"

#include <cstdio>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/dos_files.h"
#include "screen/dialogs.h"
#include "scripts/send_text.h"
#include "serial/line.h"
#include "transfer/receive_names.h"
#include "transfer/text_window.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;

constexpr const char* kNoFileName = "\r\nRA: No Filename Specified.\r\n";
constexpr const char* kCantOpen = "\r\nRA: can't open %s.\r\n";
constexpr const char* kCantWrite = "\r\nRA: can't write %s; the text before is kept.\r\n";
constexpr const char* kNotice = "Receive File (ASCII)";
constexpr const char* kFinished = "\r\nRA: finished.\r\n";
// How often (in bytes taken) a caller's upload looks at the free space left.
constexpr uint32_t kRoomCheckBytes = 1024;

constexpr int kTop = 1;
constexpr int kBottom = 23;

// The file being written and where its text shows.
struct Capture {
  FILE* file;  // owned by the command
  screen::Window* shown;  // null: not shown
  bool failed = false;

  // Once a write has failed the file is left alone, but the byte is still drawn.
  void store(uint8_t byte) {
    if (!failed && std::fputc(byte, file) == EOF) failed = true;
    if (shown != nullptr) screen::window_putc(byte, *shown);
  }
};

// Looks at the last word, so N works with or without a start command before it. The count test
// keeps a file name from passing for the option: "RA NOTES.TXT" has two words and stays visible.
bool quiet_asked(const core::CommandWords& words) {
  if (words.count < 3) return false;
  const char first = words.words[words.count - 1][0];
  return first == 'N' || first == 'n';
}

}  // namespace

core::CommandStatus ra_command(const core::CommandWords& words) {
  if (words.count < 2) {
    commands::show_message(kNoFileName);
    return core::kStatusFailed;
  }
  char path[kPathSize];
  // These checks must come before the open, since "wb" empties a file that already exists.
  if (!resolve_receive_name(path, words.words[1]) || commands::refused_to_caller(path) || !check_existing_file(path)) {
    return core::kStatusFailed;
  }
  platform::UniqueFile file(platform::dos_fopen(path, "wb"));
  char text[kPathSize + 64];
  if (!file) {
    std::snprintf(text, sizeof text, kCantOpen, path);
    commands::show_message(text);
    return core::kStatusFailed;
  }
  receiving_into(file, path);
  core::ProgramState& program = core::program_state();
  serial::LineState& line = serial::line_state();
  // Declared outside the block because the way the last read ended still decides the status after
  // the window is gone.
  serial::ReadResult c{};
  Capture capture{file.get(), nullptr};
  {
    screen::show_notice(kNotice);
    TextWindow window(kTop, kBottom, 0, 79);
    line.text_mode = !program.remote_active;
    if (words.count >= 3 && words.words[2][0] == '"') scripts::send_text_parameter(words.words[2], scripts::text_after_word(words, 2));
    if (!quiet_asked(words)) capture.shown = &window.window();
    program.transfer_active = true;
    line.carrier_at_start = line.carrier_state;
    const bool cr_lf = core::active_settings().display_cr == 1;
    uint32_t taken = 0;
    for (;;) {
      c = serial::transfer_receive(kAsciiSilenceUnits);
      if (!c.ok() || c.byte == ascii::kSub) break;
      // A NUL (or a byte the input filter took out) is not text.
      if (c.byte == ascii::kNul) continue;
      capture.store(c.byte);
      // The added LF goes to the file as well as the window: A, CR, B is stored as four bytes.
      if (c.byte == ascii::kCr && cr_lf) capture.store(ascii::kLf);
      // Counts bytes received, without NULs or added LFs, so the room is checked at 1024, 2048 and
      // so on.
      if ((++taken % kRoomCheckBytes) == 0 && commands::upload_room_short(file.get())) capture.failed = true;
      if (capture.failed) break;
    }
    program.transfer_active = false;
    line.text_mode = false;
    // Cleared first so that the closing SUB goes to the file but is not drawn. A received SUB
    // leaves the loop unstored, so it is not written twice.
    capture.shown = nullptr;
    capture.store(ascii::kSub);
    receive_ended();
    // Buffered bytes may reach the disk only now, so a full disk can first show up here.
    if (!platform::close_checked(file)) capture.failed = true;
  }
  screen::close_notice();
  if (capture.failed) {
    std::snprintf(text, sizeof text, kCantWrite, path);
    commands::show_message(text);
    return core::kStatusFailed;
  }
  // Only ESC makes a capture without write errors fail; silence or a received SUB counts as done.
  if (c.end == serial::ReadEnd::Esc) return core::kStatusFailed;
  if (program.remote_active) commands::console_puts(core::kChannelRemote, commands::console_window(), kFinished);
  return core::kStatusDone;
}

}  // namespace quorin::transfer
