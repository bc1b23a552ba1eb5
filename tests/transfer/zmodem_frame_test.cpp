// The ZMODEM frame codec on its own: what it puts on the line reads back, lrzsz's own headers
// read, damage and look-alikes are told apart, and five CANs cancel wherever they come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/crc32.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_receive.h"

namespace quorin::transfer {
namespace {

namespace z = zmodem;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every event the reader gives for `line`, in order.
std::vector<z::Event> feed_all(z::Reader& r, const Bytes& line) {
  std::vector<z::Event> events;
  for (uint8_t b : line) {
    const z::Event e = r.feed(b);
    if (e != z::Event::None) events.push_back(e);
  }
  return events;
}

TEST(ZmodemFrame, Crc32CheckValue) { EXPECT_EQ(crc32_of(bytes_of("123456789")), 0xCBF43926u); }

// A run is taken eight bytes at a step: every length and starting offset gives what a byte at a
// time gives, and a run split anywhere gives what it gives whole.
TEST(ZmodemFrame, Crc32OfARunMatchesByteAtATime) {
  Bytes data(96);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 167 + 13);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; start + length <= data.size(); ++length) {
      const std::span<const uint8_t> run(data.data() + start, length);
      uint32_t one_by_one = kCrc32Start;
      for (uint8_t b : run) one_by_one = crc32_add(one_by_one, b);
      ASSERT_EQ(crc32_add(kCrc32Start, run), one_by_one) << "start " << start << ", length " << length;
      const size_t cut = length / 3;
      ASSERT_EQ(crc32_add(crc32_add(kCrc32Start, run.first(cut)), run.subspan(cut)), one_by_one);
    }
  }
}

TEST(ZmodemFrame, ReadsLrzszHexHeaders) {
  // rz's ZRINIT and sz's ZRQINIT as they come off the line, XON and all.
  const struct {
    std::string line;
    uint8_t type;
    z::HeaderBytes header;
  } cases[] = {
      {"**\x18" "B0100000023be50\r\x8a\x11", z::kRInit, {0, 0, 0, 0x23}},
      {"rz\r**\x18" "B00000000000000\r\x8a\x11", z::kRqInit, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    z::Reader r;
    EXPECT_EQ(feed_all(r, bytes_of(c.line)), std::vector<z::Event>{z::Event::Header}) << c.line;
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.header, c.header);
  }
}

TEST(ZmodemFrame, HeadersAndSubpacketsReadBackThroughEveryEscape) {
  Bytes data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // '@' CR, every flow-control byte, ZDLE, 0x7F and 0xFF in a row.
  const Bytes awkward = {'@', 0x0D, 0xC0, 0x8D, 0x11, 0x13, 0x91, 0x93, 0x18, 0x10, 0x90, 0x7F, 0xFF};
  data.insert(data.begin(), awkward.begin(), awkward.end());
  for (bool crc32 : {false, true}) {
    for (bool escape_controls : {false, true}) {
      Bytes line;
      z::put_binary_header(line, z::kData, z::position_bytes(0x12345678), crc32, escape_controls);
      z::put_subpacket(line, data, z::kCrcG, crc32, escape_controls);
      z::put_subpacket(line, {}, z::kCrcE, crc32, escape_controls);
      for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0 && line[i - 1] == z::kDle) continue;
        EXPECT_TRUE(line[i] != 0x11 && line[i] != 0x13 && line[i] != 0x91 && line[i] != 0x93 &&
                    !(line[i] == 0x0D && i > 0 && line[i - 1] == '@'))
            << "raw byte " << int(line[i]) << " at " << i;
        if (escape_controls && line[i] != z::kDle) {
          EXPECT_NE(line[i] & 0x60, 0) << "raw control " << int(line[i]) << " at " << i;
        }
      }
      z::put_hex_header(line, z::kEof, z::position_bytes(600));
      z::Reader r;
      size_t at = 0;
      auto next = [&] {
        while (at < line.size()) {
          const z::Event e = r.feed(line[at++]);
          if (e != z::Event::None) return e;
        }
        return z::Event::None;
      };
      ASSERT_EQ(next(), z::Event::Header);
      EXPECT_EQ(r.type, z::kData);
      EXPECT_EQ(r.header_crc32, crc32);
      EXPECT_EQ(z::header_position(r.header), 0x12345678u);
      r.expect_subpacket(crc32);
      ASSERT_EQ(next(), z::Event::Subpacket);
      EXPECT_EQ(r.end, z::kCrcG);
      EXPECT_EQ(r.data, data);
      ASSERT_EQ(next(), z::Event::Subpacket);
      EXPECT_EQ(r.end, z::kCrcE);
      EXPECT_TRUE(r.data.empty());
      ASSERT_EQ(next(), z::Event::Header);
      EXPECT_EQ(r.type, z::kEof);
      EXPECT_EQ(z::header_position(r.header), 600u);
    }
  }
}

TEST(ZmodemFrame, ACrAfterAnAtSentEarlierIsEscapedToo) {
  // The '@' went out with the write before: the subpacket starts in an empty buffer.
  for (const uint8_t before : {uint8_t{'@'}, uint8_t{'@' | 0x80}, uint8_t{'A'}}) {
    Bytes line;
    z::put_subpacket(line, Bytes{0x0D, 'x'}, z::kCrcE, true, false, before);
    const bool escaped = (before & 0x7F) == '@';
    const Bytes start(line.begin(), line.begin() + (escaped ? 2 : 1));
    const Bytes want = escaped ? Bytes{z::kDle, 0x4D} : Bytes{0x0D};
    EXPECT_EQ(start, want) << "after " << int(before);
  }
}

TEST(ZmodemFrame, DamageLookAlikesAndCancelsAreToldApart) {
  Bytes good;
  z::put_binary_header(good, z::kFile, {0, 0, 0, 1}, true, false);
  z::put_subpacket(good, bytes_of("NAME"), z::kCrcW, true, false);
  {
    // Each byte of the frame changed in turn: never a frame with the wrong contents.
    for (size_t i = 3; i < good.size() - 1; ++i) {
      Bytes bad = good;
      bad[i] ^= 0x01;
      z::Reader r;
      std::vector<z::Event> events;
      for (uint8_t b : bad) {
        const z::Event e = r.feed(b);
        if (e == z::Event::Header) r.expect_subpacket(r.header_crc32);
        if (e != z::Event::None) events.push_back(e);
      }
      if (events.size() == 2 && events[0] == z::Event::Header && events[1] == z::Event::Subpacket) {
        EXPECT_EQ(r.data, bytes_of("NAME")) << "byte " << i;
      }
    }
  }
  {
    // Text that looks like a header: a wrong CRC, a cut-short one, a ZPAD run.
    z::Reader r;
    const auto events = feed_all(r, bytes_of("**\x18" "B00000000000001\r\n***\x18" "B000\r\nplain text ***"));
    EXPECT_EQ(events, std::vector<z::Event>({z::Event::BadHeader, z::Event::BadHeader}));
  }
  {
    z::Reader r;
    r.expect_subpacket(false);
    EXPECT_EQ(feed_all(r, Bytes{'a', 'b', 0x18, 0x18, 0x18, 0x18, 0x18}).back(), z::Event::Cancelled);
  }
  {
    // A subpacket longer than the receiver takes.
    Bytes line;
    z::put_subpacket(line, Bytes(200, 'x'), z::kCrcW, false, false);
    z::Reader r;
    r.expect_subpacket(false, 100);
    EXPECT_EQ(feed_all(r, line).front(), z::Event::BadSubpacket);
  }
}

TEST(ZmodemFrame, FileHeadersAsZfileAndBlockZeroGiveThem) {
  ZmodemFileInfo info;
  const Bytes zfile = bytes_of(std::string("report.txt\0" "1234 14765432100 100644 0 1 1234\0", 44));
  ASSERT_TRUE(parse_zfile_info(zfile, info));
  EXPECT_EQ(info.name, "report.txt");
  EXPECT_EQ(info.length, 1234);
  EXPECT_EQ(info.mtime, 014765432100);
  EXPECT_FALSE(parse_zfile_info(bytes_of(std::string("\0" "12", 3)), info));
  EXPECT_FALSE(parse_zfile_info(bytes_of("no terminator"), info));

  const Bytes block = ymodem_header_block("A.BIN", 1025, 0777);
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(parse_ymodem_header(block, info), Block0::File);
  EXPECT_EQ(info.name, "A.BIN");
  EXPECT_EQ(info.length, 1025);
  EXPECT_EQ(info.mtime, 0777);
  EXPECT_EQ(parse_ymodem_header(ymodem_header_block("", 0, 0), info), Block0::EndOfBatch);
  EXPECT_EQ(ymodem_header_block(std::string(120, 'N').c_str(), 1, 1).size(), 1024u);
}

}  // namespace
}  // namespace quorin::transfer
