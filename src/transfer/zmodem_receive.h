// ZMODEM's receiving end: asks with ZRINIT, takes a batch of files streamed to it, answers damage
// with ZRPOS and keeps a file that broke off, so the next receive can continue it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/command_words.h"

namespace quorin::transfer {

// RZ: receives every file the sender offers into the receive path.
core::CommandStatus zmodem_receive_command(const core::CommandWords& words);
// The receive itself, on a line already in transfer mode: Done when every file came whole. The
// host's text that came after the session (where the sender's end was lost, or read past it)
// goes to the terminal, in ProgramState::returned_to_terminal.
core::CommandStatus zmodem_receive_batch();

// What a ZFILE subpacket says: the name, and the length and time when the sender gave them.
struct ZmodemFileInfo {
  std::string name;
  int64_t length = -1;
  int64_t mtime = -1;  // seconds since 1970
};
// False when the subpacket holds no name.
bool parse_zfile_info(std::span<const uint8_t> data, ZmodemFileInfo& info);

}  // namespace quorin::transfer
