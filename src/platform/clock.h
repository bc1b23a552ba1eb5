// The PC's BIOS tick clock: 1193182/65536 ticks a second, counted from local midnight.
// RealClock anchors a monotonic clock to local time at start; VirtualClock is moved by hand, and
// every wait on it advances time at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/spin_poll.h"

namespace quorin::platform {

inline constexpr uint32_t kTicksPerDay = 0x1800B0;  // the BIOS count wraps to 0 at midnight
inline constexpr uint64_t kTickRateNumerator = 1193182;
inline constexpr uint64_t kTickRateDenominator = 65536;
inline constexpr uint64_t kNanosPerSecond = 1'000'000'000;

// A moment on the tick clock: the days since the clock started and the BIOS tick count of that day.
struct TickTime {
  uint32_t day = 0;
  uint32_t ticks = 0;
  friend auto operator<=>(const TickTime&, const TickTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Nanoseconds on a monotonic scale; all wake-up moments are given on it.
  virtual uint64_t monotonic_ns() = 0;

  // Blocks until one of `fds` is ready or the monotonic clock reaches `until_ns`; with neither,
  // until a descriptor is ready. A virtual clock jumps to `until_ns` instead of sleeping.
  virtual void block(std::span<pollfd> fds, std::optional<uint64_t> until_ns) = 0;

  TickTime now();
  // The monotonic moment at which the clock reaches `t`.
  uint64_t ns_at(TickTime t);

 protected:
  // Ticks since local midnight at monotonic moment `anchor_ns`.
  void anchor(uint64_t anchor_ns, uint64_t ticks_at_anchor);

 private:
  uint64_t total_ticks();
  uint64_t anchor_ns_ = 0;
  uint64_t ticks_at_anchor_ = 0;
};

// The system's monotonic clock in nanoseconds: what RealClock runs on.
uint64_t monotonic_now_ns();

class RealClock final : public Clock {
 public:
  RealClock();
  uint64_t monotonic_ns() override;
  void block(std::span<pollfd> fds, std::optional<uint64_t> until_ns) override;

 private:
  SpinPoll poll_;
};

class VirtualClock final : public Clock {
 public:
  // Starts at `ticks_since_midnight` on day 0.
  explicit VirtualClock(uint32_t ticks_since_midnight = 0);
  uint64_t monotonic_ns() override { return now_ns_; }
  // Polls the descriptors without waiting; if none is ready, jumps to `until_ns`. With no moment
  // given it waits on the descriptors for real, since nothing else could wake it.
  void block(std::span<pollfd> fds, std::optional<uint64_t> until_ns) override;

  void advance_ns(uint64_t ns) { now_ns_ += ns; }
  void advance_ticks(uint64_t ticks);
  // Moves forward to the first moment at which the tick count reads `t`.
  void advance_to(TickTime t);
  uint64_t blocks() const { return blocks_; }
  // Blocks with no moment to wake at: a real program would sleep there until input came.
  uint64_t endless_blocks() const { return endless_blocks_; }

 private:
  uint64_t now_ns_ = 0;
  uint64_t blocks_ = 0;
  uint64_t endless_blocks_ = 0;
};

}  // namespace quorin::platform
