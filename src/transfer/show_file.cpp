/*
 * Writes a text file to the console channels at a chosen pace. show_command checks the words and
 * the caller's access, show_request turns the words into a ShowRequest, and show_file opens the
 * file and picks a writer: write_paced when a pause was asked for, else stream_text. Both writers
 * poll caller_carrier_lost and check_pause_stop as they go, and the StreamEnd they return decides
 * the status.
 */
#include "transfer/show_file.h"

#include <cstdio>
#include <cstdlib>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/unique_file.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/messages.h"
#include "transfer/text_stream.h"
#include "transfer/text_window.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;

constexpr const char* kFileNotFound = "\r\nFile Not Found.\r\n";
constexpr const char* kFileNotice = "File: %s.";
constexpr const char* kStopped = "^C\r\n";
constexpr const char* kNameRequired = "\r\nSHOW: filename required.\r\n";

constexpr uint8_t kBothChannels = core::kChannelLocal | core::kChannelRemote;
constexpr uint8_t kGreyOnBlack = 0x07;
constexpr int kTop = 2;
constexpr int kBottom = 22;

// A character at a time, with a clock tick after each and the line delay after each CR.
StreamEnd write_paced(FILE* file, uint8_t out, screen::Window& w, bool tick_pause, uint16_t line_delay) {
  // `c` stays an int so that a 0xFF byte is not taken for EOF. The SUB itself is not written.
  for (int c = std::fgetc(file); c != EOF && c != ascii::kSub; c = std::fgetc(file)) {
    // Tested before the keys, because check_pause_stop also returns false on a lost carrier and
    // the end would then count as Stopped.
    if (caller_carrier_lost()) return StreamEnd::CarrierLost;
    if (!check_pause_stop()) return StreamEnd::Stopped;
    commands::console_putc(out, w, static_cast<uint8_t>(c));
    output_progressed();
    if (tick_pause) serial::pause(0);
    if (c == ascii::kCr && line_delay != 0) serial::pause(line_delay);
  }
  return StreamEnd::Finished;
}

}  // namespace

bool caller_carrier_lost() {
  return serial::carrier_dropped() && (core::program_state().output_mask & core::kChannelRemote) != 0;
}

// Without a Ctrl-S this polls once and returns; after one it loops until Ctrl-Q, a stop key or a
// lost carrier. `paused` also keeps a repeated Ctrl-S from running `before_pause` again.
bool check_pause_stop(const std::function<void()>& before_pause) {
  bool paused = false;
  for (;;) {
    const int16_t k = commands::poll_key_or_remote();
    if (k == ascii::kEsc || k == ascii::kEtx) return false;
    if (caller_carrier_lost()) return false;
    if (k == ascii::kXoff && !paused && before_pause) before_pause();
    if (k == ascii::kXoff) paused = true;
    if (k == ascii::kXon) paused = false;
    if (!paused) return true;
  }
}

void output_progressed() {
  if (platform::pc().idle != nullptr) platform::pc().idle->activity();
}

uint16_t pause_units(const char* word) {
  // A word without digits gives 0; "-5" gives 0 and "70000" gives 65535.
  const long value = std::strtol(word, nullptr, 10);
  if (value < 0) return 0;
  return value > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(value);
}

ShowRequest show_request(const core::CommandWords& words) {
  ShowRequest request;
  request.name = words.count > 1 ? words.words[1] : "";
  // The first letter is tested so that an empty word is not read past its end. "XS" turns the
  // pause on; "S" or "Xs" does not.
  request.tick_pause = words.count > 2 && words.words[2][0] != '\0' && words.words[2][1] == 'S';
  request.line_delay = words.count > 3 && words.words[3][0] != '\0' ? pause_units(words.words[3]) : 0;
  return request;
}

core::CommandStatus show_file(const ShowRequest& request) {
  const platform::UniqueFile file(platform::dos_fopen(request.name, "rb"));
  if (!file) {
    commands::show_message(kFileNotFound);
    return core::kStatusFailed;
  }
  serial::LineState& line = serial::line_state();
  // Set before any output, so that the carrier is judged from the start of this command.
  line.carrier_at_start = line.carrier_state;
  show_noticef(kFileNotice, request.name);
  const uint8_t out = core::program_state().output_mask;
  core::CommandStatus status = core::kStatusDone;
  {
    // The inner block keeps the window open through the wait for a key, so the text can still be
    // read; it closes before the return.
    TextWindow text(kTop, kBottom, 0, 79, kGreyOnBlack, true);
    const StreamEnd end = request.tick_pause || request.line_delay != 0
                              ? write_paced(file.get(), out, text.window(), request.tick_pause, request.line_delay)
                              : stream_text(file.get(), out, text.window());
    if (end == StreamEnd::Stopped) commands::console_puts(out, text.window(), kStopped);
    // A lost carrier fails like a stop but writes no ^C.
    if (end != StreamEnd::Finished) status = core::kStatusFailed;
    // A file that could not be read to its end was not shown whole.
    if (std::ferror(file.get()) != 0) status = core::kStatusFailed;
    if (out != kBothChannels) screen::hit_any_key();
    screen::close_notice();
  }
  return status;
}

core::CommandStatus show_command(const core::CommandWords& words) {
  if (words.count < 2) {
    commands::show_message(kNameRequired);
    return core::kStatusFailed;
  }
  // Must come before show_file, which opens the name without asking about access.
  if (commands::refused_to_caller(words.words[1])) return core::kStatusFailed;
  return show_file(show_request(words));
}

}  // namespace quorin::transfer
