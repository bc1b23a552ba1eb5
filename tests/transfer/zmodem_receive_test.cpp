// The ZMODEM receive's file: what came is written in large pieces, and a file that breaks off
// keeps every byte that came before the break (for resume), held or not; a full disk is a write
// error that ends the receive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/file_limit.h"
#include "transfer/transfer_fixture.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_receive.h"

namespace quorin::transfer::test {
namespace {

namespace z = zmodem;

class ZmodemReceive : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/", folder_.c_str());
  }
  // A sender's ZFILE for DATA.BIN of `announced` bytes, then `data` streamed from 0, its last
  // subpacket ending with `last`.
  static std::vector<uint8_t> offer_and_stream(const std::vector<uint8_t>& data, size_t announced, uint8_t last) {
    std::vector<uint8_t> line;
    z::put_binary_header(line, z::kFile, {0, 0, 0, z::kConvBinary}, true, false);
    const std::string info = std::string("DATA.BIN") + '\0' + std::to_string(announced) + " 0 100644";
    z::put_subpacket(line, std::vector<uint8_t>(info.begin(), info.end() + 1), z::kCrcW, true, false);
    z::put_binary_header(line, z::kData, z::position_bytes(0), true, false);
    for (size_t at = 0; at < data.size(); at += 1024) {
      const size_t n = std::min<size_t>(1024, data.size() - at);
      z::put_subpacket(line, std::span(data).subspan(at, n), at + n < data.size() ? z::kCrcG : last, true, false);
    }
    return line;
  }
};

TEST_F(ZmodemReceive, AFileThatBreaksOffKeepsEveryByteThatCame) {
  // Past one piece of writing and into the next, then the sender's cancel.
  const std::vector<uint8_t> data = pattern(100 * 1024 + 500);
  std::vector<uint8_t> line = offer_and_stream(data, 200000, z::kCrcG);
  line.insert(line.end(), 8, z::kDle);
  fake_line.arrive(line);
  EXPECT_EQ(zmodem_receive_batch(), core::kStatusFailed);
  EXPECT_EQ(read("DATA.BIN"), data);
}

TEST_F(ZmodemReceive, AFileThatEndsIsWholeAndAFullDiskIsAWriteError) {
  const std::vector<uint8_t> data = pattern(70 * 1024 + 3);
  std::vector<uint8_t> line = offer_and_stream(data, data.size(), z::kCrcE);
  z::put_binary_header(line, z::kEof, z::position_bytes(static_cast<uint32_t>(data.size())), true, false);
  z::put_hex_header(line, z::kFin, {});
  line.push_back('O');
  line.push_back('O');
  fake_line.arrive(line);
  EXPECT_EQ(zmodem_receive_batch(), core::kStatusDone);
  EXPECT_EQ(read("DATA.BIN"), data);

  std::remove(dos("DATA.BIN").c_str());
  EXPECT_TRUE(quorin::test::holds_with_file_limit(5000, [&] {
    fake_line.arrive(line);
    return zmodem_receive_batch() == core::kStatusFailed && screen_text().find("Write error") != std::string::npos;
  }));
}

}  // namespace
}  // namespace quorin::transfer::test
