// ZMODEM's sending end: one or more files streamed in subpackets of up to 1024 bytes, starting
// where the receiver's ZRPOS says (a resumed file, a damaged stretch sent again).
#pragma once

#include <string>
#include <vector>

#include "core/command_words.h"

namespace quorin::transfer {

// A file to send: its path and the name the receiver is given.
struct OutgoingFile {
  std::string path;
  std::string name;
  uint32_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
};

// Every match of words 1.. of the command, in order; empty with "File Not Found." shown when
// none matched.
std::vector<OutgoingFile> files_to_send(const core::CommandWords& words);

// SZ PATTERN...
core::CommandStatus zmodem_send_command(const core::CommandWords& words);
// The send itself, on a line already in transfer mode: true when the receiver took every file.
// `announce` puts "rz" and CR first, which starts a receiver on a shell at the far end.
bool zmodem_send_files(const std::vector<OutgoingFile>& files, bool announce);

}  // namespace quorin::transfer
