// The two clocks of a call on line, both fed the time by the caller: the "+++" escape with its
// guard time, and pacing at the program's bit rate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorin::driver::modem {

// Watches what the program sends on line for the escape: the escape character three times, the
// first after a silence of the guard time, each within the guard time of the one before, and
// then a silence of the guard time.
class EscapeGuard {
 public:
  // A call goes (or comes back) on line at `now`: the silence before the escape counts from here.
  void start(uint64_t now) {
    last_ns_ = now;
    count_ = 0;
  }
  // `escape` above 127 disables the escape.
  void feed(std::span<const uint8_t> bytes, uint64_t now, uint8_t escape, uint64_t guard_ns);
  // True once the silence after the third escape character has lasted the guard time.
  bool due(uint64_t now, uint64_t guard_ns) const { return count_ == 3 && now - last_ns_ >= guard_ns; }
  std::optional<uint64_t> wake_ns(uint64_t guard_ns) const {
    return count_ == 3 ? std::optional<uint64_t>(last_ns_ + guard_ns) : std::nullopt;
  }

 private:
  uint64_t last_ns_ = 0;
  int count_ = 0;
};

// Lets bytes through at `chars_per_second`, with a burst of at most 10 ms of line time so that
// a fast rate is not served one wake-up per byte.
class Pacer {
 public:
  void set_rate(unsigned chars_per_second);
  // How many bytes may go now.
  size_t allowance(uint64_t now);
  void consume(size_t n) { free_ns_ += n * char_ns_; }
  // When `waiting` more bytes may start to go (the next wake-up while bytes wait).
  uint64_t next_ns(size_t waiting) const;

 private:
  uint64_t char_ns_ = 1'000'000;
  uint64_t burst_ns_ = 10'000'000;
  uint64_t free_ns_ = 0;  // when the line will have sent what was let through
};

}  // namespace quorin::driver::modem
