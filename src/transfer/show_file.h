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

// The file named by word 1 to output_mask, SUB ending it. A capital S as the second letter of
// word 2 pauses a clock tick after each character; word 3 is a pause in time units after each CR.
core::CommandStatus show_file(const core::CommandWords& words);

// SHOW name [option [delay]].
core::CommandStatus show_command(const core::CommandWords& words);

// A pause count from a command word: decimal, leading blanks and a sign allowed; a negative value
// is 0 and one beyond the deadline's range is its largest.
uint16_t pause_units(const char* word);

}  // namespace quorin::transfer
