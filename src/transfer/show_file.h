// Writing a text file to the console channels as if it were typed: the engine of SHOW and of the
// ASCII send's X and N modes, with the pause-and-stop test the file listing shares.
#pragma once

#include <cstdint>
#include <functional>

#include "core/command_words.h"

namespace quorin::transfer {

// Polled once per character or list entry: false on ESC or Ctrl-C (from the keyboard, or from
// the other side when it is among the input sources), or when a caller's carrier dropped; Ctrl-S
// waits here until Ctrl-Q, after `before_pause` has run (if given).
bool check_pause_stop(const std::function<void()>& before_pause = {});
// The carrier dropped during this command while a remote caller is among the output channels.
bool caller_carrier_lost();
// A loop that only looks at the keys between pieces of output tells the idle wait it got on, so
// that it does not sleep between characters as if it were waiting for a key.
void output_progressed();

// A text file to show and its pacing.
struct ShowRequest {
  const char* name = "";
  bool tick_pause = false;   // a clock tick after each character
  uint16_t line_delay = 0;   // time units after each CR
};
// The request of SHOW's words (and SA's X and N): word 1 the name, a capital S as the second
// letter of word 2 the tick pause, word 3 the line delay.
ShowRequest show_request(const core::CommandWords& words);

// The file to output_mask, SUB ending it.
core::CommandStatus show_file(const ShowRequest& request);

// SHOW name [option [delay]].
core::CommandStatus show_command(const core::CommandWords& words);

// A pause count from a command word: decimal, leading blanks and a sign allowed; a negative value
// is 0 and one beyond the deadline's range is its largest.
uint16_t pause_units(const char* word);

}  // namespace quorin::transfer
