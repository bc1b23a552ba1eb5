// The ZMODEM line takes what has arrived as one run: the bytes after an event wait in it for the
// next read, ESC typed during a stream ends it at the next run, and what the session did not read
// is handed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/transfer_fixture.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_line.h"

namespace quorin::transfer::test {
namespace {

namespace z = zmodem;

class ZmodemLine : public TransferTest {};

TEST_F(ZmodemLine, BytesAfterAnEventWaitForTheNextRead) {
  const std::vector<uint8_t> data = pattern(3000);
  std::vector<uint8_t> incoming;
  z::put_hex_header(incoming, z::kRqInit, {});
  z::put_binary_header(incoming, z::kData, z::position_bytes(0), true, false);
  // One frame split 1000 and 2000 bytes: kCrcG says another subpacket follows at once, kCrcE
  // closes the frame, so the tail added after it belongs to no frame.
  z::put_subpacket(incoming, std::span(data).first(1000), z::kCrcG, true, false);
  z::put_subpacket(incoming, std::span(data).subspan(1000), z::kCrcE, true, false);
  const std::string tail = "\r\nREADY$ ";
  incoming.insert(incoming.end(), tail.begin(), tail.end());
  fake_line.arrive(incoming);

  z::Reader reader;
  reader.expect_header();
  // The wait ends at the first event, so the ZDATA header, both subpackets and the tail are still
  // in line_run() and the later waits must be served from there, as nothing more arrives.
  ASSERT_TRUE(z::await(reader, z::kHeaderUnits).is(z::Event::Header));
  EXPECT_EQ(reader.type, z::kRqInit);
  EXPECT_TRUE(fake_line.arrivals.empty()) << "the whole burst is taken as one run";
  EXPECT_GT(z::line_run().left(), 0u);

  reader.expect_header();
  ASSERT_TRUE(z::await(reader, z::kHeaderUnits).is(z::Event::Header));
  EXPECT_EQ(reader.type, z::kData);
  // The flag has to match the CRC-32 form the subpackets were written in, or their check would
  // fail.
  reader.expect_subpacket(true);
  std::vector<uint8_t> got;
  // One expect_subpacket() covers both, since the reader stays in the data after kCrcG. Its data
  // holds one subpacket at a time, so each is copied out before the next wait.
  for (uint8_t end : {z::kCrcG, z::kCrcE}) {
    ASSERT_TRUE(z::await(reader, z::kHeaderUnits).is(z::Event::Subpacket));
    EXPECT_EQ(reader.end, end);
    got.insert(got.end(), reader.data.begin(), reader.data.end());
  }
  EXPECT_EQ(got, data);

  std::vector<uint8_t> rest;
  // Nine bytes are left behind the kCrcE subpacket; taking them also empties the run.
  z::take_rest(rest);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), tail);
  EXPECT_EQ(z::line_run().left(), 0u);
}

TEST_F(ZmodemLine, EscDuringAStreamEndsTheWaitAtTheNextRun) {
  const std::vector<uint8_t> data = pattern(4000);
  std::vector<uint8_t> first, second;
  z::put_binary_header(first, z::kData, z::position_bytes(0), true, false);
  z::put_subpacket(first, data, z::kCrcG, true, false);
  z::put_subpacket(second, data, z::kCrcG, true, false);
  fake_line.arrive(first);

  z::Reader reader;
  reader.expect_header();
  ASSERT_TRUE(z::await(reader, z::kHeaderUnits).is(z::Event::Header));
  reader.expect_subpacket(true);
  ASSERT_TRUE(z::await(reader, z::kHeaderUnits).is(z::Event::Subpacket));

  // ESC as a keyboard word: scan code 0x01 above character 0x1B. By now the first burst is used
  // up, so the next wait has to take a new run, and ESC must win although that run holds a whole
  // subpacket.
  keyboard.push(0x011B);
  fake_line.arrive(second);
  EXPECT_EQ(z::await(reader, z::kHeaderUnits).end, serial::ReadEnd::Esc);
}

TEST_F(ZmodemLine, SubpacketRunsMatchTheByteReader) {
  // Escapes, flow control the line lets through, an overlong subpacket and a cancel: whole runs
  // and single bytes give the same events and the same data.
  std::vector<uint8_t> data = pattern(2000);
  data[10] = z::kDle;
  data[11] = z::kXon;
  data[12] = 0x7F;
  std::vector<uint8_t> incoming;
  z::put_subpacket(incoming, data, z::kCrcG, true, false);
  // Bare flow-control bytes between subpackets, which both readers have to treat alike.
  incoming.insert(incoming.end(), {z::kXoff, z::kXon});
  z::put_subpacket(incoming, std::span(data).first(900), z::kCrcW, true, false);
  // The start of a CRC-32 binary header, so that the five CANs (the same byte as ZDLE) come in the
  // middle of one.
  incoming.insert(incoming.end(), {'*', z::kDle, 'C'});
  for (int i = 0; i < 5; ++i) incoming.push_back(z::kDle);

  z::Reader by_run, by_byte;
  // The limit lies between the two sizes: 2000 bytes overrun 1500, 900 do not.
  by_run.expect_subpacket(true, 1500);
  by_byte.expect_subpacket(true, 1500);
  std::vector<std::pair<z::Event, size_t>> runs, bytes;
  size_t at = 0;
  while (at < incoming.size()) {
    size_t used = 0;
    // feed_run() stops at an event and tells in `used` how far it got, so the next call starts
    // just behind that byte. The loop ends only because each call takes at least one byte.
    const z::Event e = by_run.feed_run(std::span(incoming).subspan(at), used);
    at += used;
    if (e != z::Event::None) runs.emplace_back(e, by_run.data.size());
  }
  for (uint8_t b : incoming) {
    const z::Event e = by_byte.feed(b);
    if (e != z::Event::None) bytes.emplace_back(e, by_byte.data.size());
  }
  EXPECT_EQ(runs, bytes);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, z::Event::BadSubpacket);
  EXPECT_EQ(runs.back().first, z::Event::Cancelled);
}

TEST_F(ZmodemLine, RunsCutAnywhereGiveTheByteReadersSubpackets) {
  // Every byte that is escaped, in both the plain and the escape-everything form, with runs cut
  // at every size so that an escape falls across each cut.
  std::vector<uint8_t> data(600);
  // The first 256 bytes hold every value once; the rest mix them, as 257 * 37 gives 37 in the low
  // byte.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i < 256 ? i : i * 37);
  for (bool escape_controls : {false, true}) {
    std::vector<uint8_t> incoming;
    z::put_subpacket(incoming, data, z::kCrcG, true, escape_controls);
    z::put_subpacket(incoming, std::span(data).first(300), z::kCrcQ, true, escape_controls);
    z::put_subpacket(incoming, std::span(data).last(200), z::kCrcE, true, escape_controls);
    using Seen = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;
    Seen by_byte;
    z::Reader one;
    one.expect_subpacket(true);
    for (uint8_t b : incoming) {
      if (one.feed(b) == z::Event::Subpacket) by_byte.emplace_back(one.end, one.data);
    }
    ASSERT_EQ(by_byte.size(), 3u);
    // Ties the byte reader to the real data, so the comparison below cannot pass by both readers
    // being wrong in the same way.
    EXPECT_EQ(by_byte[0].second, data);
    // The whole line as one run, then pieces of 1 to 17 bytes; at 1, every ZDLE is parted from the
    // byte it escapes.
    std::vector<size_t> cuts = {incoming.size()};
    for (size_t cut = 1; cut <= 17; ++cut) cuts.push_back(cut);
    for (size_t cut : cuts) {
      Seen by_run;
      z::Reader r;
      r.expect_subpacket(true);
      for (size_t at = 0; at < incoming.size();) {
        // A piece starts where the last call stopped, not at a multiple of `cut`: if an event
        // comes after 5 bytes of 17, the other 12 open the next piece.
        const std::span<const uint8_t> piece = std::span(incoming).subspan(at, std::min(cut, incoming.size() - at));
        size_t used = 0;
        // Other events are not recorded, but a damaged subpacket still shows as one missing from
        // by_run.
        if (r.feed_run(piece, used) == z::Event::Subpacket) by_run.emplace_back(r.end, r.data);
        at += used;
      }
      EXPECT_EQ(by_run, by_byte) << "runs of " << cut << (escape_controls ? ", controls escaped" : "");
    }
  }
}

}  // namespace
}  // namespace quorin::transfer::test
