#include "serial/timers.h"

#include <gtest/gtest.h>

#include "platform/pc.h"

namespace quorin::serial {
namespace {

using platform::kTicksPerDay;
using platform::TickTime;

class TimersTest : public ::testing::Test {
 protected:
  void start_at(uint32_t ticks) {
    clock_ = std::make_unique<platform::VirtualClock>(ticks);
    gate_ = std::make_unique<platform::IdleGate>(*clock_);
    platform::install_pc(*clock_, *gate_);
    reset_timers();
  }
  // Waits the way the programs do, by polling; returns the ticks it took.
  uint64_t wait_out(uint16_t units) {
    const TickTime start = clock_->now();
    set_deadline(units);
    while (!deadline_passed()) {
    }
    const TickTime end = clock_->now();
    return (static_cast<uint64_t>(end.day) * kTicksPerDay + end.ticks) -
           (static_cast<uint64_t>(start.day) * kTicksPerDay + start.ticks);
  }
  std::unique_ptr<platform::VirtualClock> clock_;
  std::unique_ptr<platform::IdleGate> gate_;
};

TEST_F(TimersTest, WaitOfNUnitsLastsTwoNPlusOneTicks) {
  struct Case {
    uint16_t units;
    uint64_t ticks;
  };
  for (const Case c : {Case{0, 1}, Case{10, 21}, Case{100, 201}, Case{400, 801}}) {
    start_at(1000);
    EXPECT_EQ(wait_out(c.units), c.ticks) << c.units << " units";
  }
}

TEST_F(TimersTest, PollingLoopSleepsInsteadOfSpinning) {
  start_at(0);
  wait_out(400);
  // The idle wait jumps straight to the deadline: a handful of turns, not thousands.
  EXPECT_LE(clock_->blocks(), 3u);
}

TEST_F(TimersTest, DeadlineArmedBeforeMidnightEndsAfterIt) {
  start_at(kTicksPerDay - 5);
  set_deadline(10);  // 21 ticks: 16 ticks into the next day
  EXPECT_EQ(timer_state().target, (TickTime{1, 16}));
  // Each look stands alone; two looks in a row would be a polling loop, which sleeps to the deadline.
  auto passed_at = [&](TickTime t) {
    clock_->advance_to(t);
    gate_->activity();
    return deadline_passed();
  };
  EXPECT_EQ(passed_at(TickTime{0, kTicksPerDay - 1}), 0);
  // Just after midnight the tick count is small, yet the deadline lies ahead.
  EXPECT_EQ(passed_at(TickTime{1, 0}), 0);
  EXPECT_EQ(passed_at(TickTime{1, 15}), 0);
  EXPECT_EQ(passed_at(TickTime{1, 16}), 1);
}

TEST_F(TimersTest, ArmingReplacesTheDeadlineBefore) {
  start_at(100);
  set_deadline(400);
  set_deadline(1);
  clock_->advance_ticks(3);
  EXPECT_EQ(deadline_passed(), 1);
}

TEST(ClockTest, TicksFollowTheBiosRate) {
  platform::VirtualClock clock(0);
  clock.advance_ns(platform::kNanosPerSecond * 3600);
  // 65543.3 ticks an hour at 1193182/65536 Hz.
  EXPECT_EQ(clock.now().ticks, 65543u);
  clock.advance_ns(platform::kNanosPerSecond * 23 * 3600);
  EXPECT_EQ(clock.now().day, 1u);
}

}  // namespace
}  // namespace quorin::serial
