// The PC speaker. A terminal has no pitch, so a tone is one bell followed by its duration of
// silence; the wait goes through the clock, so a tune keeps its length and a virtual clock
// passes it at once. A bell for a BEL in text never waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace quorin::platform {

class Speaker {
 public:
  using Ring = std::function<void()>;

  // About as long as a terminal's bell sounds or flashes; bells closer together merge.
  static constexpr uint32_t kBellSoundsMs = 100;

  Speaker(Clock& clock, Ring ring) : clock_(&clock), ring_(std::move(ring)) {}

  // A ring that writes one BEL byte to `fd` (the user's terminal).
  static Ring bell_on_fd(int fd);

  // One bell, then the duration waited. Frequency 0 is a rest: the time passes without a bell.
  void tone(uint32_t frequency_hz, uint32_t duration_ms);
  // One bell at once, never waiting, so that a stream full of BELs is not held up by them; a
  // bell within kBellSoundsMs of the last one is merged into it.
  void bell();

  uint64_t bells() const { return bells_; }

 private:
  void sound(uint64_t now_ns);

  Clock* clock_;
  Ring ring_;
  uint64_t bells_ = 0;
  std::optional<uint64_t> last_bell_ns_;
};

}  // namespace quorin::platform
