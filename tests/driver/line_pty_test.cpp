/*
 * Drives a pty line from both sides inside one thread: Pump plays the daemon loop around the
 * line's master end, while the test opens the slave path as the far end. Nothing moves unless the
 * pump turns, so bytes written to the far end sit in the kernel until then. Plain "pty" keeps
 * carrier off and lets output wait for a reader; "pty,dcd" ties carrier to the slave being open
 * and drops output without it. Wakeup limits catch a loop that spins on hang-up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/daemon/line.h"
#include "line_test_util.h"

namespace quorin::driver {
namespace {

using test::Pump;

std::unique_ptr<Line> make(const std::string& line_text) {
  std::string error;
  auto line = make_line(line_text, error);
  EXPECT_TRUE(line) << error;
  return line;
}

// Skips the four characters of "pty ", so "pty /dev/pts/7" gives "/dev/pts/7".
std::string slave_of(const Line& line) { return line.status().substr(4); }

int open_far_end(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0) << path;
  // Without raw mode the terminal layer would echo, translate CR and NL, and act on control bytes
  // such as 0x03.
  test::make_raw(fd);
  return fd;
}

TEST(LinePty, EveryByteBothWaysAndNoModemLines) {
  auto line = make("pty");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->status().rfind("pty /dev/pts/", 0), 0u) << line->status();
  Pump pump(*line);
  line->set_dtr(true);
  EXPECT_FALSE(line->carrier());
  EXPECT_TRUE(line->present());

  const int far = open_far_end(slave_of(*line));
  const auto bytes = test::all_bytes();
  test::write_all(far, bytes);
  ASSERT_TRUE(pump.until([&] { return pump.rx.size() >= bytes.size(); }));
  EXPECT_EQ(pump.take_rx(), bytes);

  pump.tx.push(bytes);
  EXPECT_EQ(test::read_far_end(far, bytes.size(), pump), bytes);
  EXPECT_FALSE(line->carrier());
  close(far);
}

TEST(LinePty, FarEndMayComeAndGoAndBytesWait) {
  auto line = make("pty");
  ASSERT_TRUE(line);
  Pump pump(*line);
  int far = open_far_end(slave_of(*line));
  close(far);
  // Nobody on the slave: no hang-up storm, and what is sent waits for the next far end.
  const std::vector<uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
  pump.tx.push(hello);
  EXPECT_LE(pump.wakeups_over(200), 2);
  // The queue is empty because the kernel has taken the bytes, not because they were dropped; the
  // next open reads them.
  EXPECT_TRUE(pump.tx.empty());
  far = open_far_end(slave_of(*line));
  EXPECT_EQ(test::read_far_end(far, hello.size(), pump), hello);
  close(far);
}

TEST(LinePty, SenderIsHeldBackWhenNobodyReads) {
  auto line = make("pty");
  ASSERT_TRUE(line);
  Pump pump(*line);
  std::vector<uint8_t> block(4096, 'x');
  // Keep the queue topped up until the kernel stops taking bytes.
  for (int i = 0; i < 64 && !pump.tx.full(); ++i) {
    pump.tx.push(block);
    pump.turn(10);
  }
  EXPECT_FALSE(pump.tx.empty());
  EXPECT_LE(pump.wakeups_over(200), 2);
}

TEST(LinePtyDcd, CarrierFollowsTheFarEndWithoutSpinning) {
  auto line = make("pty,dcd");
  ASSERT_TRUE(line);
  Pump pump(*line);
  EXPECT_FALSE(line->carrier());
  EXPECT_LE(pump.wakeups_over(200), 1);

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Only until() adds to turns, so it is cleared before each wait whose turns are limited.
    pump.turns = 0;
    // No make_raw here: round runs through 3, 10 and 17, so the bytes survive only if the slave is
    // already raw.
    const int far = open(slave_of(*line).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0);
    const std::vector<uint8_t> hi{'h', 'i', 0x00, 0xFF, static_cast<uint8_t>(round)};
    test::write_all(far, hi);  // right after opening: must not be lost
    ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
    EXPECT_LE(pump.turns, 1);
    ASSERT_TRUE(pump.until([&] { return pump.rx.size() >= hi.size(); }));
    EXPECT_EQ(pump.take_rx(), hi);

    pump.tx.push(hi);
    EXPECT_EQ(test::read_far_end(far, hi.size(), pump), hi);

    pump.turns = 0;
    close(far);
    ASSERT_TRUE(pump.until([&] { return !line->carrier(); }));
    EXPECT_LE(pump.turns, 2);
    // One long watch, then short ones: 200 + 19 * 20 = 580 ms in all.
    EXPECT_LE(pump.wakeups_over(round == 0 ? 200 : 20), 1);
  }
}

TEST(LinePtyDcd, FarEndThatWritesAndLeavesAtOnceIsHeard) {
  auto line = make("pty,dcd");
  ASSERT_TRUE(line);
  Pump pump(*line);
  const int far = open(slave_of(*line).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(far, 0);
  const auto bytes = test::all_bytes();
  test::write_all(far, bytes);
  // Closed before the first turn, so the line meets data and hang-up together and must read before
  // dropping carrier.
  close(far);
  ASSERT_TRUE(pump.until([&] { return pump.rx.size() >= bytes.size(); }));
  EXPECT_EQ(pump.take_rx(), bytes);
  EXPECT_FALSE(line->carrier());
  EXPECT_LE(pump.wakeups_over(200), 1);
}

TEST(LinePtyDcd, BytesSentWithoutCarrierGoNowhere) {
  auto line = make("pty,dcd");
  ASSERT_TRUE(line);
  Pump pump(*line);
  pump.tx.push(std::vector<uint8_t>{'o', 'l', 'd'});
  // One turn without waiting must discard "old"; were it kept, the read below would start with it.
  pump.turn(0);
  EXPECT_TRUE(pump.tx.empty());
  const int far = open(slave_of(*line).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  const std::vector<uint8_t> fresh{'n', 'e', 'w'};
  pump.tx.push(fresh);
  EXPECT_EQ(test::read_far_end(far, fresh.size(), pump), fresh);
  close(far);
}

}  // namespace
}  // namespace quorin::driver
