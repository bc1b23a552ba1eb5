// SA: sends a text file as if it were typed, paced by Ctrl-S/Ctrl-Q (modes X and N), by a pause
// after each character and each line, or by the host's prompt after each line (mode U).
#pragma once

#include "core/command_words.h"

namespace quorin::transfer {

// SA name mode [delay].
core::CommandStatus sa_command(const core::CommandWords& words);

// Mode U: the file `name`, a line at a time, each line answered by prompt_string before
// the next goes. Word 2's second letter S pauses a clock tick after each character; `delay` time
// units follow each prompt.
core::CommandStatus paced_send(const char* name, bool tick_pause, uint16_t delay);

}  // namespace quorin::transfer
