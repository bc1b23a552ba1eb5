// YMODEM batch and XMODEM-1K: 1024-byte blocks (128 for a short tail) with CRC-16, and for
// YMODEM a block 0 before each file with its name, length and time, and an empty one to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/command_words.h"
#include "transfer/zmodem_receive.h"

namespace quorin::transfer {

inline constexpr size_t kLongBlock = 1024;

// SY PATTERN..., RY, SK FILE and RK FILE.
core::CommandStatus ymodem_send_command(const core::CommandWords& words);
core::CommandStatus ymodem_receive_command(const core::CommandWords& words);
core::CommandStatus xmodem_1k_send_command(const core::CommandWords& words);
// RK FILE: XMODEM-1K (or CRC XMODEM) into one file, whole blocks kept.
core::CommandStatus xmodem_1k_receive_command(const core::CommandWords& words);

// Block 0's data for a file (128 bytes, or 1024 when the header needs them), or the empty block
// that ends a batch when `name` is empty.
std::vector<uint8_t> ymodem_header_block(const char* name, uint32_t length, int64_t mtime);
enum class Block0 : uint8_t { File, EndOfBatch, Bad };
// What a received block 0 says.
Block0 parse_ymodem_header(std::span<const uint8_t> data, ZmodemFileInfo& info);

}  // namespace quorin::transfer
