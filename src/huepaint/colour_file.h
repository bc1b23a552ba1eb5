// The colour bytes of a QUORIN configuration file: reading and checking the file, and writing
// back the nine colours while every other byte stays exactly as it is on disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_record.h"

namespace quorin::huepaint {

using Colours = std::array<uint8_t, core::kColorCount>;

inline constexpr size_t kColoursOffset = offsetof(core::ConfigRecord, colors);
inline constexpr size_t kRecordSize = sizeof(core::ConfigRecord);
// A record sent by XMODEM comes back padded to whole blocks; QUORIN reads only the first 571
// bytes, so trailing bytes are accepted and kept. Anything this large is some other file.
inline constexpr size_t kMaxFileSize = 8192;

// Reads the whole file named by the DOS or Linux path and checks that it can be a configuration
// file. False, with a message naming the path and the fault, when it cannot be opened or read,
// is shorter than one record or longer than kMaxFileSize.
bool read_colour_file(std::string_view path, std::vector<uint8_t>& bytes, std::string& message);

// The nine colour bytes of a file that read_colour_file accepted.
Colours colours_of(std::span<const uint8_t> bytes);

// Reads the file again as it now stands, puts `colours` into its colour bytes and writes it back
// through a temporary file, so the other bytes stay as they are and a failure leaves the old file
// whole. Nothing is written when the colours are already those of the file.
bool save_colours(std::string_view path, const Colours& colours, std::string& message);

}  // namespace quorin::huepaint
