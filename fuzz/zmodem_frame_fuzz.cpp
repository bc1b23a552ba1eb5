// The ZMODEM reader over the line's bytes (first byte: bit 0 subpacket mode, bit 1 CRC-32, bits
// 2-7 the subpacket limit in 128-byte steps), restarted in that mode after every event as the
// ends do. Afterwards: every header and subpacket reported, put on the line again by the writer,
// reads back the same; no subpacket exceeds its limit; a reader fed whole runs gives the same
// events at the same bytes, with the same data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "transfer/zmodem_frame.h"

namespace {

namespace z = quorin::transfer::zmodem;

void expect_header_again(uint8_t type, const z::HeaderBytes& h, bool crc32, bool hex) {
  std::vector<uint8_t> line;
  if (hex) z::put_hex_header(line, type, h);
  else z::put_binary_header(line, type, h, crc32, (type & 1) != 0);
  z::Reader r;
  z::Event last = z::Event::None;
  for (uint8_t b : line) {
    const z::Event e = r.feed(b);
    if (e != z::Event::None) last = e;
  }
  FUZZ_CHECK(last == z::Event::Header && r.type == type && r.header == h);
}

void expect_subpacket_again(const std::vector<uint8_t>& data, uint8_t end, bool crc32) {
  std::vector<uint8_t> line;
  z::put_subpacket(line, data, end, crc32, (data.size() & 1) != 0);
  z::Reader r;
  r.expect_subpacket(crc32);
  z::Event last = z::Event::None;
  for (uint8_t b : line) {
    const z::Event e = r.feed(b);
    if (e != z::Event::None && last == z::Event::None) last = e;
  }
  FUZZ_CHECK(last == z::Event::Subpacket && r.data == data && r.end == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool subpackets = (data[0] & 1) != 0;
  const bool crc32 = (data[0] & 2) != 0;
  const size_t limit = (static_cast<size_t>(data[0] >> 2) + 1) * 128;
  z::Reader r;
  z::Reader runs;
  const auto restart = [&](z::Reader& reader) {
    if (subpackets) reader.expect_subpacket(crc32, limit);
    else reader.expect_header();
  };
  restart(r);
  restart(runs);
  size_t run_at = 1;
  for (size_t i = 1; i < size; ++i) {
    const z::Event e = r.feed(data[i]);
    if (e != z::Event::None) {
      size_t used = 0;
      const z::Event same = runs.feed_run(std::span(data + run_at, size - run_at), used);
      run_at += used;
      FUZZ_CHECK(same == e && run_at == i + 1 && runs.data == r.data && runs.type == r.type);
      if (e != z::Event::Subpacket) restart(runs);
    }
    if (e == z::Event::Header) {
      expect_header_again(r.type, r.header, r.header_crc32, false);
      expect_header_again(r.type, r.header, false, true);
    } else if (e == z::Event::Subpacket) {
      FUZZ_CHECK(r.data.size() <= limit);
      expect_subpacket_again(r.data, r.end, crc32);
    }
    if (e != z::Event::None && e != z::Event::Subpacket) restart(r);
  }
  return 0;
}
