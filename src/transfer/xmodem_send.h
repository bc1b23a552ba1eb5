// The sender of the block engine: one file in 128-byte blocks, the receiver's first request
// choosing checksum or CRC for the whole file, an optional TELINK header block first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_files.h"
#include "serial/read_result.h"

namespace quorin::transfer {

// The TELINK header block's data: length, DOS time and date, name, 2 and the program's name.
inline constexpr size_t kHeaderLengthOffset = 0;
inline constexpr size_t kHeaderTimeOffset = 4;
inline constexpr size_t kHeaderDateOffset = 6;
inline constexpr size_t kHeaderNameOffset = 8;
inline constexpr size_t kHeaderNameSize = 16;
inline constexpr size_t kHeaderMarkOffset = 24;
inline constexpr size_t kHeaderProgramOffset = 25;
inline constexpr uint8_t kHeaderMark = 2;

// One file to send: where it is, its directory entry (name, length, date and time), and whether
// a TELINK header block goes first.
struct SendRequest {
  const char* directory = "";  // the path up to the name, as the pattern gave it
  platform::FoundFile file{};
  bool with_header = false;
};

// True when the receiver took the last block.
bool send_file(const SendRequest& request);

// The pieces, for the tests of the block layout.
// The receiver's answer to the block sent; the first one (NAK or C) is given as NAK and sets the
// check for the whole file.
serial::ReadResult wait_response();
void send_block();
// The next 128 bytes of the file, padded with SUB; false when nothing is left (or the file could
// not be read to its length, which sets read_failed).
bool read_block();
void build_header_block(const platform::FoundFile& file);

}  // namespace quorin::transfer
