// CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final XOR) as a value the caller
// keeps: start from 0, add bytes, and send the result high byte first. Computed from tables, eight
// bytes at a time with a lookup each; the value equals the bit-by-bit register that has the bytes
// and two zero bytes shifted through it, so adding the two sent bytes to it leaves 0 when nothing
// was damaged.
#pragma once

#include <cstdint>
#include <span>

namespace quorin::transfer {

uint16_t crc16_add(uint16_t crc, uint8_t byte);
uint16_t crc16_add(uint16_t crc, std::span<const uint8_t> bytes);

// The CRC of `bytes` on its own (the check value of "123456789" is 0x31C3).
uint16_t crc16_of(std::span<const uint8_t> bytes);

}  // namespace quorin::transfer
