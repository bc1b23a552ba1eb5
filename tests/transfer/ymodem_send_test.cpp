// SY and SK against a scripted receiver: a request the receiver sent before the command was typed
// is its first answer, so the send does not wait out the receiver's next ask.
#include <gtest/gtest.h>

#include <optional>

#include "scripted_peers.h"
#include "transfer/ymodem.h"
#include "transfer_fixture.h"

namespace quorin::transfer::test {
namespace {

constexpr uint8_t kStx = 0x02;

// Takes 1024- and 128-byte CRC blocks and ACKs each; after a YMODEM block 0 that names a file,
// and after the EOT of a batch's file, it asks again with C. An empty block 0 ends the batch.
class YmodemReceiverPeer {
 public:
  YmodemReceiverPeer(::quorin::test::FakeDriver& line, bool batch) : line_(line), batch_(batch) {
    line_.responder = [this](::quorin::test::FakeDriver&, uint8_t b) { take(b); };
  }
  // The receiver's C, `after_ticks` from now (0: waiting before the command).
  void ask(uint64_t after_ticks) { line_.arrive({kCrcRequest}, after_ticks); }

  std::vector<uint8_t> data;  // the data blocks' bytes, padding and all
  std::optional<uint32_t> first_frame_at;  // the tick the first block was complete
  int headers = 0;            // block 0s that named a file
  bool batch_ended = false;
  bool file_ended = false;

 private:
  void take(uint8_t b) {
    if (frame_.empty()) {
      if (b == kStx || b == ascii::kSoh) {
        frame_.push_back(b);
      } else if (b == ascii::kEot) {
        file_ended = true;
        line_.arrive({ascii::kAck}, 1);
        if (batch_) ask(2);
      }
      return;
    }
    frame_.push_back(b);
    const size_t size = frame_[0] == kStx ? 1024 : 128;
    if (frame_.size() < 3 + size + 2) return;
    const std::span<const uint8_t> block(frame_.data() + 3, size);
    const uint16_t crc = crc16_of(block);
    const bool good = frame_[3 + size] == (crc >> 8) && frame_[4 + size] == (crc & 0xFF);
    if (!first_frame_at) first_frame_at = platform::pc().clock->now().ticks;
    if (!good) {
      line_.arrive({ascii::kNak}, 1);
    } else if (batch_ && frame_[1] == 0 && !after_header_) {
      line_.arrive({ascii::kAck}, 1);
      if (block[0] == 0) {
        batch_ended = true;
      } else {
        ++headers;
        after_header_ = true;
        ask(2);
      }
    } else {
      after_header_ = false;
      data.insert(data.end(), block.begin(), block.end());
      line_.arrive({ascii::kAck}, 1);
    }
    frame_.clear();
  }

  ::quorin::test::FakeDriver& line_;
  bool batch_;
  bool after_header_ = false;
  std::vector<uint8_t> frame_;
};

class YmodemSendTest : public TransferTest {};

TEST_F(YmodemSendTest, ARequestBeforeTheCommandIsTheFirstAnswerUnlessNoiseFollowedIt) {
  const std::vector<uint8_t> file = pattern(1100);
  write("A.BIN", file);
  // A receiver whose ask was dropped asks again only after a wait that dwarfs a drain of the line.
  // (The fake line delivers in the order queued, so a kept ask has no second one behind it.)
  constexpr uint32_t kNextAskTicks = 400;
  struct Case {
    const char* command;
    bool batch;
    uint64_t asked_after;  // ticks after the command; 0: before it
    std::vector<uint8_t> noise;
    bool kept;
  } cases[] = {
      {"SY", true, 0, {}, true},
      {"SY", true, 3, {}, true},
      {"SY", true, 0, {'x'}, false},
      {"SK", false, 0, {}, true},
      {"SK", false, 0, {'x'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.noise.empty() ? "" : ", noise after the ask") + " at " +
                 std::to_string(c.asked_after));
    fake_line.arrivals.clear();
    YmodemReceiverPeer peer(fake_line, c.batch);
    const uint32_t start = static_cast<uint32_t>(ticks());
    peer.ask(c.asked_after);
    if (!c.noise.empty()) fake_line.arrive(c.noise, c.asked_after + 1);
    if (!c.kept) peer.ask(kNextAskTicks);
    EXPECT_EQ(run(std::string(c.command) + " " + dos("A.BIN")), core::kStatusDone);
    ASSERT_TRUE(peer.first_frame_at.has_value());
    EXPECT_EQ(*peer.first_frame_at - start < kNextAskTicks, c.kept) << *peer.first_frame_at - start;
    ASSERT_GE(peer.data.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), peer.data.begin()));
    EXPECT_TRUE(peer.file_ended);
    if (c.batch) {
      EXPECT_EQ(peer.headers, 1);
      EXPECT_TRUE(peer.batch_ended);
    }
  }
}

}  // namespace
}  // namespace quorin::transfer::test
