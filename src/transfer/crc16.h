// CRC-16/XMODEM of a block (polynomial 0x1021, start 0, no reflection, no final XOR), kept in the
// block CRC of the transfer state. Computed a byte at a time from a table; the value equals the
// bit-by-bit register that has the block and two zero bytes shifted through it.
#pragma once

#include <cstdint>
#include <span>

namespace quorin::transfer {

void crc16_add(uint8_t byte);
// The CRC to send after the data bytes, high byte first.
uint16_t crc16_finish();

// One byte added to a CRC kept by the caller (the ZMODEM frames keep their own).
uint16_t crc16_add(uint16_t crc, uint8_t byte);

// The CRC of `bytes` on its own (the check value of "123456789" is 0x31C3).
uint16_t crc16_of(std::span<const uint8_t> bytes);

}  // namespace quorin::transfer
