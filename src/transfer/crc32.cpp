#include "transfer/crc32.h"

#include <array>

namespace quorin::transfer {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) != 0 ? (r >> 1) ^ kPolynomial : r >> 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace

uint32_t crc32_add(uint32_t crc, uint8_t byte) { return kTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8); }

uint32_t crc32_add(uint32_t crc, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) crc = crc32_add(crc, b);
  return crc;
}

uint32_t crc32_of(std::span<const uint8_t> bytes) { return ~crc32_add(kCrc32Start, bytes); }

}  // namespace quorin::transfer
