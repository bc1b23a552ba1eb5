// The printer echo of the terminal and the check that switches it off when no printer is ready.
#pragma once

#include <cstdint>

#include "core/command_words.h"

namespace quorin::terminal {

// 2 when the printer is ready or `printer` is OFF; 8 (with "Printer Not Ready", `printer` then
// OFF) when it is not ready; 8 at once while the remote host runs.
core::CommandStatus printer_check();

// One drawn byte to the printer; a fault shows "Printer fault!" and waits for a key, the echo
// staying ON (only printer_check switches it off).
void print_byte(uint8_t byte);

}  // namespace quorin::terminal
