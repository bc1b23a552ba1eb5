// The file transfer commands of the command table: one handler sends (SX, SM, ST), one receives
// (RX, RXC, RM, RMC, RT, RTC).
#pragma once

#include "core/command_words.h"

namespace quorin::transfer {

core::CommandStatus send_command();
core::CommandStatus receive_command();

// One file of a batch send: its MODEM7 name, then the file. True when both went through.
bool send_name_and_file();

}  // namespace quorin::transfer
