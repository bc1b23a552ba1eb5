// FILES: a folder's subfolders, then its files with each one's size in kilobytes and how long it
// would take to send at the current bit rate, two entries to a row, and the totals.
#pragma once

#include <cstdint>

#include "core/command_words.h"

namespace quorin::transfer {

struct FileFigures {
  uint32_t kilobytes = 0;  // size / 1024 + 1: an empty file is 1k
  uint32_t seconds = 0;    // whole blocks at the table's rate, at least 1
};

// The figures of a file of `size` bytes at bit-rate setting `bit_rate` (0..10, 110 .. 38.4k).
FileFigures file_figures(uint32_t size, uint16_t bit_rate);

// FILES [pattern].
core::CommandStatus files_command(const core::CommandWords& words);

}  // namespace quorin::transfer
