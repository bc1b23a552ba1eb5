// The ZMODEM sender against a receiver scripted on the fake line: a ZRINIT that crossed the
// offer (the answer a starting rz gives to our ZRQINIT) is waited past, so the file is offered
// once and streamed once from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transfer/transfer_fixture.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_send.h"

namespace quorin::transfer::test {
namespace {

namespace z = zmodem;

size_t count_of(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

class ZmodemSend : public TransferTest {};

TEST_F(ZmodemSend, AZrinitThatCrossedTheOfferIsWaitedPast) {
  const std::vector<uint8_t> data = pattern(5000);
  write("DATA.BIN", data);
  const z::HeaderBytes rinit = {0, 0, 0, z::kCanFdx | z::kCanOvio | z::kCanFc32};
  std::vector<uint8_t> opening, closing;
  z::put_hex_header(opening, z::kRInit, rinit);  // as rz starts
  z::put_hex_header(opening, z::kRInit, rinit);  // its answer to our ZRQINIT
  z::put_hex_header(opening, z::kRpos, z::position_bytes(0));
  z::put_hex_header(closing, z::kRInit, rinit);  // after our ZEOF
  z::put_hex_header(closing, z::kFin, {});
  fake_line.arrive(opening);
  // The rest once our ZEOF is out.
  z::Reader watch;
  fake_line.responder = [&](quorin::test::FakeDriver& line, uint8_t b) {
    if (watch.feed(b) == z::Event::Header && watch.type == z::kEof) line.arrive(closing);
  };

  OutgoingFile f;
  f.path = dos("DATA.BIN");
  f.name = "DATA.BIN";
  f.size = static_cast<uint32_t>(data.size());
  EXPECT_TRUE(zmodem_send_files({f}, false));
  const std::vector<uint8_t>& sent = fake_line.sent;
  EXPECT_EQ(count_of(sent, {z::kPad, z::kDle, z::kBin32, z::kFile}), 1u) << "one ZFILE";
  EXPECT_EQ(count_of(sent, {z::kPad, z::kDle, z::kBin32, z::kData}), 1u) << "one ZDATA: no restart";
  EXPECT_EQ(count_of(sent, {'O', 'O'}), 1u);

}

}  // namespace
}  // namespace quorin::transfer::test
