/*
 * Checks when a speaker rings and how long its tones last. The bell is a callback that counts, and
 * waiting moves a VirtualClock, so durations compare exactly and no real time passes. Two tests
 * use a real clock and a real pipe instead.
 */
#include "platform/speaker.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quorin::platform {
namespace {

constexpr uint64_t kMs = 1'000'000;

TEST(Speaker, EachToneRingsOnceAndLastsItsDurationOnTheClock) {
  VirtualClock clock;
  int rings = 0;
  Speaker speaker(clock, [&] { ++rings; });
  const uint64_t start = clock.monotonic_ns();
  // The connect tune: four tones of 100.
  for (uint32_t hz : {2000u, 1000u, 1500u, 1000u}) speaker.tone(hz, 100);
  EXPECT_EQ(rings, 4);
  EXPECT_EQ(speaker.bells(), 4u);
  EXPECT_EQ(clock.monotonic_ns() - start, 400 * kMs);
}

TEST(Speaker, FrequencyZeroIsARest) {
  VirtualClock clock;
  int rings = 0;
  Speaker speaker(clock, [&] { ++rings; });
  speaker.tone(0, 250);
  EXPECT_EQ(rings, 0);
  // A rest is silent but still takes its full time.
  EXPECT_EQ(clock.monotonic_ns(), 250 * kMs);
}

TEST(Speaker, BellRingsAtOnceAndMergesBellsTooCloseToHear) {
  VirtualClock clock;
  int rings = 0;
  Speaker speaker(clock, [&] { ++rings; });
  for (int i = 0; i < 1000; ++i) speaker.bell();
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(clock.monotonic_ns(), 0u);  // never waits
  clock.advance_ns((Speaker::kBellSoundsMs - 1) * kMs);
  speaker.bell();
  EXPECT_EQ(rings, 1);
  // This makes exactly kBellSoundsMs since the first ring, and the limit itself already allows a
  // new one.
  clock.advance_ns(kMs);
  speaker.bell();
  EXPECT_EQ(rings, 2);
  // A tune right after a bell keeps every one of its tones.
  speaker.tone(2000, 100);
  speaker.tone(1000, 100);
  // Tones are not merged, even inside the window that would swallow a bell().
  EXPECT_EQ(rings, 4);
  speaker.bell();  // the last tone's bell sounded 100 ms ago
  EXPECT_EQ(rings, 5);
}

TEST(Speaker, RealClockWaitsTheDuration) {
  RealClock clock;
  Speaker speaker(clock, [] {});
  const uint64_t start = clock.monotonic_ns();
  speaker.tone(500, 30);
  EXPECT_GE(clock.monotonic_ns() - start, 30 * kMs);
}

TEST(Speaker, BellOnFdWritesOneBelByte) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  VirtualClock clock;
  Speaker speaker(clock, Speaker::bell_on_fd(fds[1]));
  speaker.tone(2250, 90);
  // With the write end closed, a missing byte makes the read return 0, not block.
  close(fds[1]);
  char buf[4];
  ASSERT_EQ(read(fds[0], buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], '\a');
  close(fds[0]);
}

}  // namespace
}  // namespace quorin::platform
