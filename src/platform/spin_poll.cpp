#include "platform/spin_poll.h"

#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "platform/clock.h"

namespace quorin::platform {
namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

// Between full looks the spin only counts waiting input: poll on a terminal whose input is still
// on its way from the kernel's delivery work sleeps until that work is done, which is the very
// wake-up the spin is there to save. Descriptors that count nothing (a listening socket, a
// process's exit) and room to write are seen at the next full look.
constexpr unsigned kTurnsPerFullLook = 256;

bool wants_room(const pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) {
    if ((fds[i].events & POLLOUT) != 0) return true;
  }
  return false;
}

bool input_waiting(const pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) {
    int queued = 0;
    if ((fds[i].events & POLLIN) != 0 && ioctl(fds[i].fd, FIONREAD, &queued) == 0 && queued > 0) return true;
  }
  return false;
}

}  // namespace

int SpinPoll::wait(pollfd* fds, nfds_t count, int timeout_ms) {
  if (timeout_ms == 0) return poll(fds, count, 0);
  const uint64_t start = monotonic_now_ns();
  const uint64_t limit = timeout_ms < 0 ? UINT64_MAX : static_cast<uint64_t>(timeout_ms) * kNsPerMs;
  uint64_t waited = 0;
  if (busy_until_ns_ != 0 && start >= busy_until_ns_) busy_until_ns_ = 0;
  // Room to write comes when the far end reads, which a spin cannot count: such a wait sleeps in
  // poll, which wakes the moment the room is there.
  if (spinning() && busy_until_ns_ == 0 && !wants_room(fds, count)) {
    const uint64_t budget = std::min(kSpinNs, limit);
    for (unsigned turn = 0;; ++turn) {
      if (turn % kTurnsPerFullLook == 0 || input_waiting(fds, count)) {
        const int ready = poll(fds, count, 0);
        if (ready != 0) {
          last_wait_ns_ = ready > 0 ? monotonic_now_ns() - start : UINT64_MAX;
          return ready;
        }
      }
      const uint64_t before_yield = monotonic_now_ns();
      waited = before_yield - start;
      if (waited >= budget) break;
      // Work the kernel queued on this processor (a pseudo-terminal's delivery) goes first.
      sched_yield();
      const uint64_t after_yield = monotonic_now_ns();
      waited = after_yield - start;
      if (after_yield - before_yield > kBusyYieldNs) {
        busy_until_ns_ = after_yield + kBusyPauseNs;
        break;
      }
    }
    if (waited >= limit) {
      last_wait_ns_ = UINT64_MAX;
      return 0;
    }
  }
  const int rest_ms = timeout_ms < 0 ? -1 : static_cast<int>((limit - waited + kNsPerMs - 1) / kNsPerMs);
  const int ready = poll(fds, count, rest_ms);
  last_wait_ns_ = ready > 0 ? monotonic_now_ns() - start : UINT64_MAX;
  return ready;
}

}  // namespace quorin::platform
