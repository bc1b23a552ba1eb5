// CRC-32 as ZMODEM's 32-bit frames use it (the IEEE 802.3 polynomial, reflected, 0xEDB88320):
// start from kCrc32Start, add bytes, and send the complement low byte first. Adding the four
// sent bytes to the register leaves kCrc32Residue when nothing was damaged.
#pragma once

#include <cstdint>
#include <span>

namespace quorin::transfer {

inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
inline constexpr uint32_t kCrc32Residue = 0xDEBB20E3u;

uint32_t crc32_add(uint32_t crc, uint8_t byte);
uint32_t crc32_add(uint32_t crc, std::span<const uint8_t> bytes);
// The check value of `bytes` on its own ("123456789" gives 0xCBF43926).
uint32_t crc32_of(std::span<const uint8_t> bytes);

}  // namespace quorin::transfer
