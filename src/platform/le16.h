// A 16-bit little-endian word as the PC's records hold it in memory and in files, at any
// offset (byte alignment), whatever the host's byte order.
#pragma once

#include <cstdint>

namespace quorin::platform {

struct Le16 {
  uint8_t bytes[2] = {0, 0};

  constexpr Le16() = default;
  constexpr Le16(uint16_t v) : bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)} {}  // NOLINT: a word reads as a number
  constexpr operator uint16_t() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  constexpr Le16& operator=(uint16_t v) {
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
};
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);

}  // namespace quorin::platform
