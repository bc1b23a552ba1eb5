// The idle wait. The programs poll in loops exactly as on the PC; when a whole turn of a loop
// finds nothing (the same poll site comes up empty twice with no activity between), the gate
// blocks in the clock until a watched descriptor is ready or the earliest registered moment
// comes, so that an idle program neither burns CPU nor wakes on every tick.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace quorin::platform {

enum class PollSite : uint8_t { Keyboard, Receive, Transmit, Deadline, Count };

// Moments the program waits for, one slot for each waiter.
enum class WakeSlot : uint8_t { Deadline, Keyboard, Renderer, Driver, Pause, Capture, Stop, Count };

// A descriptor the gate watches while it blocks.
struct IdleSource {
  int fd = -1;
  // Events to wait for now (POLLIN, POLLOUT); 0 leaves the descriptor out of this wait.
  std::function<short()> events;
  // Run before every block: drain what is readable, flush what is pending. A source that took
  // in what the program waits for registers a wake-up for now, so that the gate does not sleep.
  std::function<void()> before_block;
};

class IdleGate {
 public:
  explicit IdleGate(Clock& clock) : clock_(&clock) {}

  Clock& clock() { return *clock_; }

  int add_source(IdleSource source);
  void remove_source(int id);
  // Cheap hooks run on every poll (the renderer's frame-rate flush, the driver's batch flush).
  // Returns an id for remove_poll_hook.
  int add_poll_hook(std::function<void()> hook) {
    poll_hooks_.push_back(PollHook{next_id_, std::move(hook)});
    return next_id_++;
  }
  void remove_poll_hook(int id) {
    std::erase_if(poll_hooks_, [id](const PollHook& h) { return h.id == id; });
  }

  void wake_at(WakeSlot slot, uint64_t monotonic_ns) { wakes_[index(slot)] = monotonic_ns; }
  void clear_wake(WakeSlot slot) { wakes_[index(slot)].reset(); }

  // A poll found something (a key, a byte, room to send, a deadline reached).
  void activity() {
    empty_sites_ = 0;
    run_poll_hooks();
  }
  // A poll found nothing; blocks when the same site found nothing before with no activity since.
  void empty_poll(PollSite site) {
    const uint32_t bit = 1u << static_cast<unsigned>(site);
    if ((empty_sites_ & bit) != 0) {
      empty_poll_again(bit);
      return;
    }
    empty_sites_ |= bit;
    run_poll_hooks();
  }
  // Blocks now (until input, or the earliest registered moment still ahead).
  void block();

  uint64_t block_count() const { return blocks_; }

 private:
  static constexpr size_t index(WakeSlot s) { return static_cast<size_t>(s); }
  Clock* clock_;
  struct Entry {
    int id;
    IdleSource source;
  };
  std::vector<Entry> sources_;
  int next_id_ = 1;
  std::array<std::optional<uint64_t>, static_cast<size_t>(WakeSlot::Count)> wakes_{};
  uint32_t empty_sites_ = 0;
  uint64_t blocks_ = 0;
  struct PollHook {
    int id;
    std::function<void()> run;
  };
  std::vector<PollHook> poll_hooks_;
  uint32_t polls_ = 0;
  void empty_poll_again(uint32_t bit);
  // The hooks look at the clock; every 64th poll is often enough and keeps a byte loop cheap.
  void run_poll_hooks() {
    if ((++polls_ & 63u) != 0) return;
    for (auto& hook : poll_hooks_) hook.run();
  }
};

}  // namespace quorin::platform
