// WAIT text [after-each [first]]: waits for a text from the serial line, showing what arrives.
#pragma once

#include <cstdint>

#include "core/command_words.h"

namespace quorin::scripts {

// Seconds WAIT allows when its line does not say.
inline constexpr int kWaitAfterEachSeconds = 10;  // silence between received characters
inline constexpr int kWaitFirstSeconds = 60;      // before the first character

// 2 when the text (word 1 without its first and last character, caret notation decoded) arrived;
// 8 on a time-out, ESC, a carrier that dropped, or a missing parameter. A caller that sends
// a WAIT line of its own splits it with commands::SplitLine, outside the dispatcher's rules.
core::CommandStatus wait_command(const core::CommandWords& words);

}  // namespace quorin::scripts
