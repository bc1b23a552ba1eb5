#include "platform/spin_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorin::platform {
namespace {

class SpinPollTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void put() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  void take() {
    char c;
    ASSERT_EQ(read(fds_[0], &c, 1), 1);
  }
  int wait(int timeout_ms) {
    pollfd p{fds_[0], POLLIN, 0};
    return poll_.wait(&p, 1, timeout_ms);
  }
  // A byte written from another thread `after` from now.
  std::thread put_after(std::chrono::microseconds after) {
    return std::thread([this, after] {
      std::this_thread::sleep_for(after);
      put();
    });
  }

  int fds_[2] = {-1, -1};
  SpinPoll poll_;
};

TEST_F(SpinPollTest, AShortWaitEndedByADescriptorTurnsTheSpinOnAndARunOutOneTurnsItOff) {
  EXPECT_FALSE(poll_.spinning());
  put();
  EXPECT_EQ(wait(50), 1);
  EXPECT_TRUE(poll_.spinning());
  take();

  // A spinning wait still ends when its time is up, and the silence turns the spin off.
  EXPECT_EQ(wait(2), 0);
  EXPECT_FALSE(poll_.spinning());
}

TEST_F(SpinPollTest, ASpinningWaitCatchesTheNextByteAndALongWaitEndsTheSpin) {
  put();
  ASSERT_EQ(wait(50), 1);
  take();
  std::thread soon = put_after(std::chrono::microseconds(100));
  EXPECT_EQ(wait(1000), 1);
  soon.join();
  take();

  // Longer than a spin: the wait sleeps after its spin, wakes for the byte, and spins no more.
  std::thread late = put_after(std::chrono::milliseconds(20));
  EXPECT_EQ(wait(1000), 1);
  late.join();
  EXPECT_FALSE(poll_.spinning());
}

TEST_F(SpinPollTest, ASpinThatFindsTheProcessorsBusyGivesWayAndStillCatchesTheByte) {
  // Twice as many busy threads as processors, all running before the spins start: a yield then
  // runs one of them.
  const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
  std::atomic<bool> stop{false};
  std::atomic<unsigned> running{0};
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < count; ++i)
    busy.emplace_back([&stop, &running] {
      running.fetch_add(1);
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  while (running.load() < count) std::this_thread::yield();
  // Each round turns the spin on (a byte already there) and then spins for one a little later.
  for (int round = 0; round < 20 && !poll_.machine_busy(); ++round) {
    put();
    ASSERT_EQ(wait(50), 1);
    take();
    std::thread soon = put_after(std::chrono::microseconds(300));
    EXPECT_EQ(wait(5000), 1);
    soon.join();
    take();
  }
  stop = true;
  for (auto& t : busy) t.join();
  EXPECT_TRUE(poll_.machine_busy());
}

TEST_F(SpinPollTest, AZeroTimeoutOnlyLooksAndLeavesTheSpinAsItWas) {
  EXPECT_EQ(wait(0), 0);
  EXPECT_FALSE(poll_.spinning());
  put();
  ASSERT_EQ(wait(50), 1);
  take();
  EXPECT_EQ(wait(0), 0);
  EXPECT_TRUE(poll_.spinning());
}

}  // namespace
}  // namespace quorin::platform
