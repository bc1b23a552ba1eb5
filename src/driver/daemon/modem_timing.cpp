/*
 * Works out from the caller's nanosecond times whether an escape stands between silences, and how
 * many bytes the line has had time to carry. Both classes subtract a stored time from now, so the
 * times passed in must not go backwards.
 */
#include "driver/daemon/modem_timing.h"

#include <algorithm>

namespace quorin::driver::modem {

namespace {
constexpr uint64_t kNanosPerSecond = 1'000'000'000;
constexpr uint64_t kBurstNs = 10'000'000;
constexpr uint8_t kEscapeDisabled = 128;
}  // namespace

void EscapeGuard::feed(std::span<const uint8_t> bytes, uint64_t now, uint8_t escape, uint64_t guard_ns) {
  for (uint8_t b : bytes) {
    const bool silent_before = now - last_ns_ >= guard_ns;
    if (escape >= kEscapeDisabled || b != escape) {
      count_ = 0;
    } else if (count_ == 0 || count_ == 3) {
      // A fourth escape character with no silence before it cancels the sequence, so "++++" ends
      // at 0.
      count_ = silent_before ? 1 : 0;
    } else {
      count_ = silent_before ? 1 : count_ + 1;
    }
    last_ns_ = now;
  }
}

void Pacer::set_rate(unsigned chars_per_second) {
  char_ns_ = kNanosPerSecond / std::max(chars_per_second, 1u);
  burst_ns_ = std::max(kBurstNs, char_ns_);
}

size_t Pacer::allowance(uint64_t now) {
  // Idle time earns at most one burst: at 240 characters per second a byte takes 4,166,666 ns, so
  // 10 ms lets 2 through.
  if (free_ns_ + burst_ns_ < now) free_ns_ = now - burst_ns_;
  return free_ns_ >= now ? 0 : static_cast<size_t>((now - free_ns_) / char_ns_);
}

uint64_t Pacer::next_ns(size_t waiting) const {
  const uint64_t chunk = std::min<uint64_t>(std::max<size_t>(waiting, 1), std::max<uint64_t>(burst_ns_ / char_ns_, 1));
  return free_ns_ + chunk * char_ns_;
}

}  // namespace quorin::driver::modem
