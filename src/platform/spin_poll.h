// poll() that first spins a little when the wait before was short. On a fast line (a transfer on
// a pseudo-terminal or a local TCP call) the answer to what was just sent is usually a few hundred
// microseconds away, and a process that sleeps for it pays a wake-up that can cost as much as
// the exchange itself. A wait that was long or ran out (a person typing, a serial line, a silent
// far end, a timer) turns the spin off, so an idle or slow line costs no CPU. On a busy machine
// the spin stops too: a process that never sleeps loses the scheduler's preference for processes
// that wake, and then answers later than one that slept.
#pragma once

#include <poll.h>

#include <cstdint>

namespace quorin::platform {

class SpinPoll {
 public:
  // As poll(2): the number of ready descriptors, 0 when the time ran out, -1 with errno.
  int wait(pollfd* fds, nfds_t count, int timeout_ms);
  // Whether the last wait was short enough for the next to start with a spin.
  bool spinning() const { return last_wait_ns_ <= kSpinNs; }
  // Whether a spin found another process waiting for this processor, which keeps the waits from
  // spinning for a while.
  bool machine_busy() const { return busy_until_ns_ != 0; }

  // Waits up to this long are caught by spinning: longer than a turnaround on a fast line, and
  // shorter than the gaps between a serial line's deliveries.
  static constexpr uint64_t kSpinNs = 1'000'000;
  // A yield that takes longer than this ran another process.
  static constexpr uint64_t kBusyYieldNs = 50'000;
  // How long waits sleep at once after that, before a spin looks again.
  static constexpr uint64_t kBusyPauseNs = 100'000'000;

 private:
  // The last wait's length when a descriptor ended it, else "long".
  uint64_t last_wait_ns_ = UINT64_MAX;
  uint64_t busy_until_ns_ = 0;
};

}  // namespace quorin::platform
