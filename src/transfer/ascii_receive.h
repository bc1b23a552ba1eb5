// RA: captures into a file whatever the other side types, until the line falls silent, the other
// side sends SUB, the carrier drops or the user presses ESC.
#pragma once

#include <cstdint>

#include "core/command_words.h"

namespace quorin::transfer {

// Silence that ends the capture, in time units (about 22 s).
inline constexpr uint16_t kAsciiSilenceUnits = 200;

// RA name ["start command"] [N].
core::CommandStatus ra_command(const core::CommandWords& words);

}  // namespace quorin::transfer
