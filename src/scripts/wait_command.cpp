#include "scripts/wait_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/show_message.h"
#include "core/caret_notation.h"
#include "core/command_line.h"
#include "core/config_record.h"
#include "core/text_match.h"
#include "platform/ascii.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "scripts/script_state.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "terminal/capture.h"

namespace quorin::scripts {
namespace {

constexpr const char* kMissingParameter = "\r\nWAIT: Missing Parameter\r\n";
constexpr const char* kWaitingFor = "Waiting for %s";
constexpr int kWindowTop = 19;
constexpr int kWindowBottom = 23;
constexpr uint8_t kSevenBits = 0x7F;

// Seconds as time units for set_deadline: not a number is 0, and the count stays in 16 bits.
uint16_t limit_units(const char* word, int default_seconds) {
  long seconds = word != nullptr ? std::strtol(word, nullptr, 10) : default_seconds;
  if (seconds < 0) seconds = 0;
  const long units = seconds * serial::kUnitsPerSecond;
  return static_cast<uint16_t>(units > UINT16_MAX ? UINT16_MAX : units);
}

// What WAIT shows is the host's text, so an open capture file keeps it as the terminal's would:
// a command file captures with OPEN and CLOSE around its WAITs.
void show_received(char ch, screen::Window& w, core::ReceivedHistory& history, size_t keep) {
  screen::window_putc(static_cast<uint8_t>(ch), w);
  terminal::capture_byte(static_cast<uint8_t>(ch));
  core::add_to_history(history, ch, keep);
}

}  // namespace

core::CommandStatus wait_command(const core::CommandWords& line) {
  const uint16_t count = line.count;
  char* const* words = line.words;
  if (count < 2) {
    commands::show_message(kMissingParameter);
    return core::kStatusFailed;
  }
  const uint16_t after_each = limit_units(count > 2 ? words[2] : nullptr, kWaitAfterEachSeconds);
  const uint16_t first = limit_units(count > 3 ? words[3] : nullptr, kWaitFirstSeconds);

  screen::Window& w = script_state().wait_window;
  screen::window_define(w, kWindowTop, kWindowBottom, 0, screen::screen_columns() - 1, &screen::box_single);
  screen::window_open_saved(w);

  // The text is written in quotes: what lies between them is the target.
  char target[core::kCommandLineSize] = {};
  const size_t length = std::strlen(words[1]);
  if (length > 2) std::memcpy(target, words[1] + 1, length - 2);
  char notice[core::kCommandLineSize + 16];
  std::snprintf(notice, sizeof notice, kWaitingFor, target);
  screen::show_notice(notice);
  core::decode_caret_notation(target);
  const size_t target_length = std::strlen(target);

  core::ReceivedHistory& history = core::received_history();
  history.clear();
  serial::LineState& state = serial::line_state();
  const bool was_text_mode = state.text_mode;
  state.text_mode = true;
  // A host that hangs up sends nothing more: no need to wait out the limits.
  const bool carrier_was_up = state.carrier_state != 0;

  bool found = false;
  serial::set_deadline(first);
  while (!found) {
    if (serial::deadline_passed() != 0) break;
    // In a command file the keys typed meanwhile are not WAIT's: only ESC is taken.
    if (screen::escape_typed()) break;
    const int received = serial::receive_char();
    if (received == 0) {
      if (carrier_was_up && state.carrier_state == 0) break;
      continue;
    }
    const char ch = static_cast<char>(received);
    if ((received & kSevenBits) != 0) {
      show_received(ch, w, history, target_length);
      if (ch == static_cast<char>(platform::ascii::kCr) && core::active_settings().display_cr == 1)
        show_received(static_cast<char>(platform::ascii::kLf), w, history, target_length);
    }
    serial::set_deadline(after_each);
    found = core::match_tail(target, history);
  }

  state.text_mode = was_text_mode;
  screen::close_notice();
  screen::window_close_restored(w);
  return found ? core::kStatusDone : core::kStatusFailed;
}

}  // namespace quorin::scripts
