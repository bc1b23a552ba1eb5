#include "platform/idle.h"

#include <poll.h>

#include <algorithm>

namespace quorin::platform {

int IdleGate::add_source(IdleSource source) {
  const int id = next_id_++;
  sources_.push_back(Entry{id, std::move(source)});
  return id;
}

void IdleGate::remove_source(int id) {
  std::erase_if(sources_, [id](const Entry& e) { return e.id == id; });
}

void IdleGate::empty_poll_again(uint32_t bit) {
  run_poll_hooks();
  block();
  empty_sites_ = bit;
}

void IdleGate::block() {
  ++blocks_;
  // Hooks may drain descriptors or register moments, so run them all before looking.
  for (auto& e : std::vector<Entry>(sources_)) {
    if (e.source.before_block) e.source.before_block();
  }
  const uint64_t now = clock_->monotonic_ns();
  std::optional<uint64_t> until;
  for (auto& w : wakes_) {
    if (!w) continue;
    if (*w <= now) {
      // A moment already reached wakes nobody: whoever waited for it will see it on its next poll.
      w.reset();
      until = now;
      continue;
    }
    until = until ? std::min(*until, *w) : *w;
  }
  if (until && *until <= now) return;
  std::vector<pollfd> fds;
  fds.reserve(sources_.size());
  for (auto& e : sources_) {
    const short events = e.source.events ? e.source.events() : POLLIN;
    if (e.source.fd >= 0 && events != 0) fds.push_back(pollfd{e.source.fd, events, 0});
  }
  clock_->block(fds, until);
}

}  // namespace quorin::platform
