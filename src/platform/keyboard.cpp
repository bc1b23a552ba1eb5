#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace quorin::platform {

namespace {

constexpr uint8_t kUnseenLocks = kFlagNumLock | kFlagCapsLock;
constexpr uint64_t kNanosPerMilli = 1'000'000;
// Reads taken in one drain before a block; a flood of input is taken in over several turns.
constexpr int kMaxDrainReads = 16;
constexpr size_t kReadChunk = 256;
// Room a decoded key needs: an Alt combination the BIOS has no word for gives two.
constexpr size_t kRoomForAKey = std::tuple_size_v<decltype(DecodedKey{}.events)>;

int esc_wait_from_env() {
  const char* text = std::getenv("QUORIN_ESC_WAIT_MS");
  if (!text || !*text) return TerminalKeyboard::kDefaultEscWaitMs;
  const std::string_view s(text);
  int ms = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), ms);
  if (ec != std::errc() || end != s.data() + s.size() || ms < 0 || ms > TerminalKeyboard::kMaxEscWaitMs) {
    return TerminalKeyboard::kDefaultEscWaitMs;
  }
  return ms;
}

}  // namespace

bool KeyboardState::push(uint16_t word) {
  if (count == ring.size()) {
    ++dropped;
    return false;
  }
  ring[(head + count) % ring.size()] = word;
  ++count;
  return true;
}

std::optional<uint16_t> KeyboardState::pop() {
  if (count == 0) return std::nullopt;
  const uint16_t word = ring[head];
  head = static_cast<uint8_t>((head + 1) % ring.size());
  --count;
  return word;
}

bool KeyboardState::take_first(uint8_t ascii) {
  for (size_t i = 0; i < count; ++i) {
    if ((ring[(head + i) % ring.size()] & 0xFF) != ascii) continue;
    for (size_t j = i; j + 1 < count; ++j) ring[(head + j) % ring.size()] = ring[(head + j + 1) % ring.size()];
    --count;
    return true;
  }
  return false;
}

uint8_t BiosKeyboard::shift_flags() {
  take_input();
  return static_cast<uint8_t>(state_.flags & ~kUnseenLocks);
}

void BiosKeyboard::set_shift_flags(uint8_t flags) { state_.flags = static_cast<uint8_t>(flags & ~kUnseenLocks); }

bool BiosKeyboard::take_break() {
  take_input();
  const bool was = state_.break_flag;
  state_.break_flag = false;
  return was;
}

void BiosKeyboard::apply(const KeyEvent& event) {
  ++events_applied_;
  switch (event.kind) {
    case KeyEvent::Kind::Word:
      state_.push(event.word);
      break;
    case KeyEvent::Kind::ScrollLock:
      state_.flags ^= kFlagScrollLock;
      break;
    case KeyEvent::Kind::Break:
      state_.break_flag = true;
      break;
  }
}

// ---- TerminalKeyboard ----

TerminalKeyboard::TerminalKeyboard(IdleGate& gate, int fd, const char* term, std::optional<int> esc_wait_ms)
    : gate_(gate), fd_(fd), esc_wait_ms_(esc_wait_ms ? std::clamp(*esc_wait_ms, 0, kMaxEscWaitMs) : esc_wait_from_env()) {
  tk_ = open_termkey(term ? term : std::getenv("TERM"));
  if (!tk_) throw std::runtime_error("the terminal key decoder (libtermkey) could not start");
  termkey_set_waittime(tk_.get(), esc_wait_ms_);
  source_id_ = gate_.add_source(IdleSource{
      fd_,
      // A decoder that is full leaves the rest of a paste in the terminal's input.
      [this]() -> short { return closed_ || termkey_get_buffer_remaining(tk_.get()) == 0 ? 0 : POLLIN; },
      [this]() { drain_before_block(); },
  });
  seen_blocks_ = gate_.block_count();
}

TerminalKeyboard::~TerminalKeyboard() {
  gate_.remove_source(source_id_);
  gate_.clear_wake(WakeSlot::Keyboard);
}

bool TerminalKeyboard::key_ready_beyond(size_t seen) {
  const uint64_t before = events_applied();
  take_input();
  if (state_.count > seen || events_applied() != before) {
    gate_.activity();
    return state_.count > seen;
  }
  if (pending_since_) {
    gate_.wake_at(WakeSlot::Keyboard, *pending_since_ + static_cast<uint64_t>(esc_wait_ms_) * kNanosPerMilli);
  }
  gate_.empty_poll(PollSite::Keyboard);
  return false;
}

uint16_t TerminalKeyboard::read_key() {
  for (;;) {
    if (key_ready()) return *state_.pop();
    // A block inside key_ready may have taken in the last keys as the input closed.
    if (closed_ && state_.count == 0) return 0;
  }
}

void TerminalKeyboard::take_input() {
  // A block means the gate saw the descriptor (or the clock) move; look at once.
  const bool blocked = gate_.block_count() != seen_blocks_;
  const uint64_t now = gate_.clock().monotonic_ns();
  settle_due_escape(now);
  // Taken before a closed input returns too, or every later poll would count as just woken.
  seen_blocks_ = gate_.block_count();
  // Nothing more can come once the input has closed: what the decoder holds is taken as it is.
  if (closed_) {
    force_pending();
    return;
  }
  // Keys the decoder kept back while the buffer was full cost no read.
  decode(now, false);
  if (!blocked && last_read_ns_ && now - *last_read_ns_ < kReadIntervalNs) return;
  last_read_ns_ = now;
  if (read_fd()) decode(now, true);
}

void TerminalKeyboard::settle_due_escape(uint64_t now) {
  // Settled before newer bytes are read, so a key typed after the wait cannot join the ESC.
  if (pending_since_ && now >= *pending_since_ + static_cast<uint64_t>(esc_wait_ms_) * kNanosPerMilli) {
    force_pending();
  }
}

void TerminalKeyboard::drain_before_block() {
  const uint64_t before = events_applied();
  const uint64_t now = gate_.clock().monotonic_ns();
  settle_due_escape(now);
  if (closed_) {
    force_pending();
  } else {
    decode(now, false);
  }
  for (int i = 0; i < kMaxDrainReads && !closed_ && read_fd(); ++i) decode(now, true);
  last_read_ns_ = now;
  if (events_applied() != before) {
    // Keys just taken in: the program should see them before anything sleeps.
    gate_.wake_at(WakeSlot::Keyboard, now);
  } else if (pending_since_) {
    gate_.wake_at(WakeSlot::Keyboard, *pending_since_ + static_cast<uint64_t>(esc_wait_ms_) * kNanosPerMilli);
  } else {
    gate_.clear_wake(WakeSlot::Keyboard);
  }
}

bool TerminalKeyboard::read_fd() {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & POLLNVAL) {
    close_input();
    return false;
  }
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return false;
  const size_t room = std::min(termkey_get_buffer_remaining(tk_.get()), kReadChunk);
  if (room == 0) return false;
  char buf[kReadChunk];
  const ssize_t n = ::read(fd_, buf, room);
  if (n > 0) {
    csi_guard_.filter(buf, static_cast<size_t>(n));
    termkey_push_bytes(tk_.get(), buf, static_cast<size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) close_input();
  return false;
}

void TerminalKeyboard::decode(uint64_t now, bool fresh) {
  while (state_.room() >= kRoomForAKey) {
    TermKeyKey key{};
    const TermKeyResult res = termkey_getkey(tk_.get(), &key);
    if (res == TERMKEY_RES_KEY) {
      const DecodedKey decoded = decode_key(key);
      for (uint8_t i = 0; i < decoded.count; ++i) apply(decoded.events[i]);
      continue;
    }
    if (res == TERMKEY_RES_AGAIN) {
      if (fresh || !pending_since_) pending_since_ = now;
    } else {
      pending_since_.reset();
    }
    return;
  }
}

void TerminalKeyboard::force_pending() {
  pending_since_.reset();
  TermKeyKey key{};
  while (state_.room() >= kRoomForAKey && termkey_getkey_force(tk_.get(), &key) == TERMKEY_RES_KEY) {
    const DecodedKey decoded = decode_key(key);
    for (uint8_t i = 0; i < decoded.count; ++i) apply(decoded.events[i]);
  }
}

void TerminalKeyboard::close_input() {
  closed_ = true;
  // What the terminal sent before it went is still the user's keys.
  force_pending();
  gate_.clear_wake(WakeSlot::Keyboard);
}

// ---- ScriptedKeyboard ----

void ScriptedKeyboard::push_at(uint64_t monotonic_ns, KeyEvent event) {
  if (!gate_) {
    type(event);
    return;
  }
  const auto pos = std::upper_bound(script_.begin(), script_.end(), monotonic_ns,
                                    [](uint64_t t, const Timed& e) { return t < e.at_ns; });
  script_.insert(pos, Timed{monotonic_ns, event});
}

void ScriptedKeyboard::type(KeyEvent event) {
  if (waiting_.empty() && (event.kind != KeyEvent::Kind::Word || state_.room() > 0)) {
    apply(event);
  } else {
    waiting_.push_back(event);
  }
}

void ScriptedKeyboard::take_waiting() {
  while (!waiting_.empty() && (waiting_.front().kind != KeyEvent::Kind::Word || state_.room() > 0)) {
    apply(waiting_.front());
    waiting_.pop_front();
  }
}

void ScriptedKeyboard::take_input() {
  take_waiting();
  if (!gate_ || script_.empty()) return;
  const uint64_t now = gate_->clock().monotonic_ns();
  size_t due = 0;
  while (due < script_.size() && script_[due].at_ns <= now) type(script_[due++].event);
  script_.erase(script_.begin(), script_.begin() + static_cast<std::ptrdiff_t>(due));
}

bool ScriptedKeyboard::key_ready_beyond(size_t seen) {
  const uint64_t before = events_applied();
  take_input();
  if (!gate_) return state_.count > seen;
  if (state_.count > seen || events_applied() != before) {
    gate_->activity();
    return state_.count > seen;
  }
  if (!script_.empty()) gate_->wake_at(WakeSlot::Keyboard, script_.front().at_ns);
  gate_->empty_poll(PollSite::Keyboard);
  return false;
}

uint16_t ScriptedKeyboard::read_key() {
  for (;;) {
    if (key_ready()) return *state_.pop();
    if (script_.empty() && state_.count == 0) return 0;
  }
}

}  // namespace quorin::platform
