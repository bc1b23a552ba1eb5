#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <ctime>

namespace quorin::platform {

namespace {

// The products below can pass 64 bits, so they are formed in 128 bits and narrowed after the
// division.
__extension__ typedef unsigned __int128 Wide;

// Moment at which `ticks` whole ticks have elapsed since tick 0, rounded up.
uint64_t ns_for_ticks(uint64_t ticks) {
  const Wide scaled = static_cast<Wide>(ticks) * kTickRateDenominator * kNanosPerSecond;
  return static_cast<uint64_t>((scaled + kTickRateNumerator - 1) / kTickRateNumerator);
}

uint64_t ticks_for_ns(uint64_t ns) {
  const Wide scaled = static_cast<Wide>(ns) * kTickRateNumerator;
  return static_cast<uint64_t>(scaled / (kTickRateDenominator * kNanosPerSecond));
}

}  // namespace

uint64_t monotonic_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

void Clock::anchor(uint64_t anchor_ns, uint64_t ticks_at_anchor) {
  anchor_ns_ = anchor_ns;
  ticks_at_anchor_ = ticks_at_anchor;
}

uint64_t Clock::total_ticks() {
  const uint64_t now = monotonic_ns();
  // A time before the anchor counts as no time elapsed, since the unsigned difference would wrap
  // to a huge value.
  const uint64_t elapsed = now > anchor_ns_ ? now - anchor_ns_ : 0;
  return ticks_at_anchor_ + ticks_for_ns(elapsed);
}

TickTime Clock::now() {
  const uint64_t total = total_ticks();
  return TickTime{static_cast<uint32_t>(total / kTicksPerDay), static_cast<uint32_t>(total % kTicksPerDay)};
}

uint64_t Clock::ns_at(TickTime t) {
  const uint64_t total = static_cast<uint64_t>(t.day) * kTicksPerDay + t.ticks;
  // A moment at or before the anchor gives the anchor's own time, which keeps the subtraction
  // below from wrapping.
  if (total <= ticks_at_anchor_) return anchor_ns_;
  return anchor_ns_ + ns_for_ticks(total - ticks_at_anchor_);
}

RealClock::RealClock() {
  // The wall clock is read just once, to find the ticks since local midnight: 01:00:00 gives the
  // ticks of 3600 seconds. From then on time follows the monotonic clock, so setting the system's
  // clock does not move it.
  const uint64_t mono = monotonic_now_ns();
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  std::tm local{};
  const time_t secs = wall.tv_sec;
  localtime_r(&secs, &local);
  const uint64_t since_midnight_ns =
      (static_cast<uint64_t>(local.tm_hour) * 3600 + static_cast<uint64_t>(local.tm_min) * 60 +
       static_cast<uint64_t>(local.tm_sec)) * kNanosPerSecond + static_cast<uint64_t>(wall.tv_nsec);
  anchor(mono, ticks_for_ns(since_midnight_ns));
}

uint64_t RealClock::monotonic_ns() { return monotonic_now_ns(); }

void RealClock::block(std::span<pollfd> fds, std::optional<uint64_t> until_ns) {
  int timeout_ms = -1;
  if (until_ns) {
    const uint64_t now = monotonic_now_ns();
    if (*until_ns <= now) return;
    // Round up so the wake comes at or just after the moment, never a busy turn before it.
    const uint64_t ms = (*until_ns - now + 999'999) / 1'000'000;
    timeout_ms = ms > 3'600'000 ? 3'600'000 : static_cast<int>(ms);
  }
  if (fds.empty() && timeout_ms < 0) return;
  // Not retried: a signal (SIGWINCH) ends the wait, and the caller looks again.
  poll_.wait(fds.data(), fds.size(), timeout_ms);
}

VirtualClock::VirtualClock(uint32_t ticks_since_midnight) { anchor(0, ticks_since_midnight); }

void VirtualClock::advance_ticks(uint64_t ticks) {
  const TickTime t = now();
  // Counts from the whole ticks of now, so a part of a tick already passed is dropped: one tick
  // from the middle of tick 5 ends at the start of tick 6.
  const uint64_t total = static_cast<uint64_t>(t.day) * kTicksPerDay + t.ticks + ticks;
  advance_to(TickTime{static_cast<uint32_t>(total / kTicksPerDay), static_cast<uint32_t>(total % kTicksPerDay)});
}

void VirtualClock::advance_to(TickTime t) {
  const uint64_t target = ns_at(t);
  // Time never runs backwards: a target in the past changes nothing.
  if (target > now_ns_) now_ns_ = target;
}

void VirtualClock::block(std::span<pollfd> fds, std::optional<uint64_t> until_ns) {
  ++blocks_;
  if (!until_ns) ++endless_blocks_;
  if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) return;
  if (until_ns) {
    if (*until_ns > now_ns_) now_ns_ = *until_ns;
    return;
  }
  if (!fds.empty()) poll(fds.data(), fds.size(), -1);
}

}  // namespace quorin::platform
