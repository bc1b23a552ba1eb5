#include "platform/speaker.h"

#include "platform/ascii.h"
#include "platform/unique_fd.h"

#include <unistd.h>

namespace quorin::platform {

namespace {
constexpr uint64_t kNanosPerMilli = 1'000'000;
}

Speaker::Ring Speaker::bell_on_fd(int fd) {
  return [fd] {
    const char bel = static_cast<char>(ascii::kBel);
    // A bell that cannot be written (a closed terminal) is simply not heard.
    retry_eintr([&] { return write(fd, &bel, 1); });
  };
}

void Speaker::sound(uint64_t now_ns) {
  last_bell_ns_ = now_ns;
  if (!ring_) return;
  ring_();
  ++bells_;
}

void Speaker::tone(uint32_t frequency_hz, uint32_t duration_ms) {
  const uint64_t start = clock_->monotonic_ns();
  if (frequency_hz != 0) sound(start);
  const uint64_t until = start + static_cast<uint64_t>(duration_ms) * kNanosPerMilli;
  // A signal can end a real wait early; the tone still lasts its full time.
  while (clock_->monotonic_ns() < until) clock_->block({}, until);
}

void Speaker::bell() {
  const uint64_t now = clock_->monotonic_ns();
  if (last_bell_ns_ && now - *last_bell_ns_ < static_cast<uint64_t>(kBellSoundsMs) * kNanosPerMilli) return;
  sound(now);
}

}  // namespace quorin::platform
