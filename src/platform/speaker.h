// The PC speaker. A terminal has no pitch, so a tone is one bell followed by its duration of
// silence; the wait goes through the clock, so a tune keeps its length and a virtual clock
// passes it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/clock.h"

namespace quorin::platform {


class Speaker {
 public:
  using Ring = std::function<void()>;

  Speaker(Clock& clock, Ring ring) : clock_(&clock), ring_(std::move(ring)) {}

  // A ring that writes one BEL byte to `fd` (the user's terminal).
  static Ring bell_on_fd(int fd);

  // Frequency 0 is a rest: the time passes without a bell.
  void tone(uint32_t frequency_hz, uint32_t duration_ms);

  uint64_t bells() const { return bells_; }

 private:
  Clock* clock_;
  Ring ring_;
  uint64_t bells_ = 0;
};

}  // namespace quorin::platform
