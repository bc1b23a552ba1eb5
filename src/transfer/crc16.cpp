#include "transfer/crc16.h"

#include <array>

namespace quorin::transfer {
namespace {

constexpr uint16_t kPolynomial = 0x1021;

constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) r = static_cast<uint16_t>((r & 0x8000) != 0 ? (r << 1) ^ kPolynomial : r << 1);
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = make_table();

constexpr uint16_t step(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kTable[static_cast<uint8_t>((crc >> 8) ^ byte)]);
}

}  // namespace

uint16_t crc16_add(uint16_t crc, uint8_t byte) { return step(crc, byte); }

uint16_t crc16_add(uint16_t crc, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) crc = step(crc, b);
  return crc;
}

uint16_t crc16_of(std::span<const uint8_t> bytes) { return crc16_add(0, bytes); }

}  // namespace quorin::transfer
