#include "platform/speaker.h"

#include "platform/ascii.h"

#include <unistd.h>

#include <cerrno>

namespace quorin::platform {

namespace {
constexpr uint64_t kNanosPerMilli = 1'000'000;
}

Speaker::Ring Speaker::bell_on_fd(int fd) {
  return [fd] {
    const char bel = static_cast<char>(ascii::kBel);
    // A bell that cannot be written (a closed terminal) is simply not heard.
    while (write(fd, &bel, 1) < 0 && errno == EINTR) {
    }
  };
}

void Speaker::tone(uint32_t frequency_hz, uint32_t duration_ms) {
  if (frequency_hz != 0 && ring_) {
    ring_();
    ++bells_;
  }
  const uint64_t until = clock_->monotonic_ns() + static_cast<uint64_t>(duration_ms) * kNanosPerMilli;
  // A signal can end a real wait early; the tone still lasts its full time.
  while (clock_->monotonic_ns() < until) clock_->block({}, until);
}

}  // namespace quorin::platform
