// The small commands of the dispatcher's own: BELL, RP and PROMPT.
#pragma once

#include "core/command_words.h"

namespace quorin::commands {

// The PC bell when the bell setting is on, and a BEL to a remote caller whatever it says.
void ring_bell();
// BELL: rings it; always 2.
core::CommandStatus bell_command(const core::CommandWords& words);
// RP path: the receive path, at most 39 characters, normalised.
core::CommandStatus rp_command(const core::CommandWords& words);
// PROMPT text: the prompt the paced ASCII send waits for, without its quotes, at most 20 characters.
core::CommandStatus prompt_command(const core::CommandWords& words);

}  // namespace quorin::commands
