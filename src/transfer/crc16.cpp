#include "transfer/crc16.h"

#include <array>

namespace quorin::transfer {
namespace {

constexpr uint16_t kPolynomial = 0x1021;
constexpr size_t kSlices = 8;

// tables[k][i]: the register after byte i and k zero bytes. The CRC is linear, so eight bytes
// are the XOR of eight independent lookups instead of a chain of eight steps.
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) r = static_cast<uint16_t>((r & 0x8000) != 0 ? (r << 1) ^ kPolynomial : r << 1);
    t[0][i] = r;
  }
  for (size_t k = 1; k < kSlices; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  }
  return t;
}

constexpr Tables kTables = make_tables();

constexpr uint16_t step(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kTables[0][static_cast<uint8_t>((crc >> 8) ^ byte)]);
}

}  // namespace

uint16_t crc16_add(uint16_t crc, uint8_t byte) { return step(crc, byte); }

uint16_t crc16_add(uint16_t crc, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= kSlices; left -= kSlices, p += kSlices) {
    crc = static_cast<uint16_t>(kTables[7][static_cast<uint8_t>((crc >> 8) ^ p[0])] ^
                                kTables[6][static_cast<uint8_t>(crc ^ p[1])] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^
                                kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]]);
  }
  for (; left > 0; --left) crc = step(crc, *p++);
  return crc;
}

uint16_t crc16_of(std::span<const uint8_t> bytes) { return crc16_add(0, bytes); }

}  // namespace quorin::transfer
