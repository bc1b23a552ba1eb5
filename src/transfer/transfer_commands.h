// The file transfer commands of the command table: one handler sends (SX, SM, ST), one receives
// (RX, RXC, RM, RMC, RT, RTC).
#pragma once

#include "core/command_words.h"
#include "transfer/xmodem_send.h"

namespace quorin::transfer {

core::CommandStatus send_command(const core::CommandWords& words);
core::CommandStatus receive_command(const core::CommandWords& words);

// One file of a batch send: its MODEM7 name, then the file. True when both went through.
bool send_name_and_file(const SendRequest& request);

// Whether a caller kept from the program's own files would get one of them from the patterns in
// words 1..`patterns` of the command.
bool matches_program_file(const core::CommandWords& words, uint16_t patterns);

}  // namespace quorin::transfer
