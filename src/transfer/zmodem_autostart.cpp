/*
 * Feeds the terminal's incoming bytes to one lasting reader and, inside the call that completes a
 * ZRQINIT or ZRINIT header, runs the matching transfer to its end. A receive starts directly; a
 * send first turns the typed patterns into a file list, and an empty list cancels the host
 * instead. Both go through run_transfer, which puts the line into transfer mode and takes it out
 * again before the result is shown.
 */
#include "transfer/zmodem_autostart.h"

#include <cstdio>
#include <cstring>

#include "commands/console.h"
#include "commands/split_words.h"
#include "core/command_line.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "serial/line.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/zmodem_line.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

namespace quorin::transfer {
namespace {

constexpr const char* kFilesPrompt = "The host is ready to receive.\nZMODEM send:\n";
constexpr const char* kDone = "\r\nZMODEM: Successful Transfer.\r\n";
constexpr const char* kFailed = "\r\nZMODEM: Transfer Failed.\r\n";
constexpr int kPatternsMax = 36;

void tell_result(bool ok) {
  commands::console_puts(core::kChannelLocal, commands::console_window(), ok ? kDone : kFailed);
}

// The transfer runs as its command would, with the line in transfer mode throughout.
template <class Transfer>
bool run_transfer(Transfer transfer) {
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  TransferState& s = transfer_state();
  s.batch_mode = true;
  enter_transfer_line();
  // The result is held so that the line and the flags are put back whether the transfer worked or
  // not.
  const bool ok = transfer();
  leave_transfer_line();
  s.batch_mode = false;
  core::program_state().transfer_active = false;
  return ok;
}

void host_receives() {
  char patterns[kPatternsMax + 1] = {};
  const int16_t key = screen::edit_in_box(kFilesPrompt, patterns, kPatternsMax, screen::dialog_state().entry_box);
  std::vector<OutgoingFile> files;
  if (key == screen::kKeyEnter && patterns[0] != '\0') {
    // Room for the longest entry: "SZ " is 3, the patterns up to 36 and the ending NUL 1, so 40 of
    // these 44 bytes.
    char command[kPatternsMax + 8];
    std::snprintf(command, sizeof command, "SZ %s", patterns);
    core::CommandWords words;
    words.count = commands::split_words(command, words.words);
    files = files_to_send(words);
  }
  // Reached when the box was left by another key than Enter, when nothing was typed, and when the
  // patterns gave no files.
  if (files.empty()) {
    // The host's rz would wait out its own time: tell it there is nothing coming.
    zmodem::cancel_peer();
    return;
  }
  tell_result(run_transfer([&] { return zmodem_send_files(files, false); }));
}

}  // namespace

AutostartState& autostart_state() {
  // Kept between calls because a header arrives a byte at a time.
  static AutostartState state;
  return state;
}

void reset_autostart_state() { autostart_state() = AutostartState{}; }

bool zmodem_autostart_byte(uint8_t byte) {
  zmodem::Reader& reader = autostart_state().reader;
  if (reader.feed(byte) != zmodem::Event::Header) return false;
  const uint8_t type = reader.type;
  reader.expect_header();
  if (type != zmodem::kRqInit && type != zmodem::kRInit) return false;
  // Tested only after the byte was fed, so the reader keeps its place in the stream even while
  // autostart is off.
  if (core::program_state().transfer_active || !core::own_setting_bool(kAutostartSetting, true)) return false;
  if (type == zmodem::kRqInit) {
    tell_result(run_transfer([] { return zmodem_receive_batch() == core::kStatusDone; }));
  } else {
    host_receives();
  }
  // Also true after a failed transfer or a cancelled send: the header was acted on either way.
  return true;
}

}  // namespace quorin::transfer
