// The PC BIOS keyboard (INT 16h and the keyboard bytes of the BIOS data area): a type-ahead
// buffer of key words, the shift-flags byte at 0040:0017 and the Ctrl-Break flag.
// TerminalKeyboard fills it from terminal input; ScriptedKeyboard from a test's script.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/csi_guard.h"
#include "platform/idle.h"
#include "platform/key_decoder.h"

namespace quorin::platform {

// Bits of the shift-flags byte.
inline constexpr uint8_t kFlagRightShift = 0x01;
inline constexpr uint8_t kFlagLeftShift = 0x02;
inline constexpr uint8_t kFlagCtrl = 0x04;
inline constexpr uint8_t kFlagAlt = 0x08;
inline constexpr uint8_t kFlagScrollLock = 0x10;
inline constexpr uint8_t kFlagNumLock = 0x20;
inline constexpr uint8_t kFlagCapsLock = 0x40;
inline constexpr uint8_t kFlagInsert = 0x80;

// The BIOS held 15 keys. A terminal delivers pastes and key repeat in bursts: what does not fit
// waits outside the buffer (in the terminal's input) until the program has read keys, so no key
// is lost however long the paste.
inline constexpr size_t kTypeAheadWords = 32;

inline constexpr int16_t kKeyCodeScrollLock = -255;

// The KeyCode of a key word: its ASCII byte (1..255), or minus its scan code when that byte is 0.
constexpr int16_t key_code(uint16_t word) {
  const uint8_t ascii = static_cast<uint8_t>(word & 0xFF);
  if (ascii != 0) return ascii;
  return static_cast<int16_t>(-static_cast<int16_t>(word >> 8));
}

// The keyboard's part of the BIOS data area.
struct KeyboardState {
  std::array<uint16_t, kTypeAheadWords> ring{};
  uint8_t head = 0;
  uint8_t count = 0;
  uint8_t flags = 0;
  bool break_flag = false;
  uint32_t dropped = 0;  // words lost to a full buffer

  void reset() { *this = KeyboardState{}; }
  size_t room() const { return ring.size() - count; }
  // False (and the word dropped) when the buffer is full.
  bool push(uint16_t word);
  std::optional<uint16_t> pop();
  // Takes the oldest word whose ASCII byte is `ascii` out of the buffer; the words before and
  // after it stay, in their order. False when none waits.
  bool take_first(uint8_t ascii);
};

class BiosKeyboard {
 public:
  virtual ~BiosKeyboard() = default;

  // INT 16h function 1: whether a key word is waiting. Never waits for one, but lets the idle
  // gate block when a polling loop keeps finding nothing.
  bool key_ready() { return key_ready_beyond(0); }
  // As key_ready, but the first `seen` words waiting count as no key: a loop that looks for one
  // key among them (an ESC) and leaves the rest can still let the idle gate block.
  virtual bool key_ready_beyond(size_t seen) = 0;
  // INT 16h function 0: the next key word, waiting for it. 0 once no key can come any more
  // (the input has closed, or a script has run out).
  virtual uint16_t read_key() = 0;
  // Whether a key word is already in the buffer, without looking for new input: a loop that
  // takes a run of the line's bytes between two polls asks so that a key typed ahead still acts
  // after the byte in hand.
  bool key_buffered() const { return state_.count > 0; }
  // The terminal that fed the keyboard has gone (end of file or an I/O error).
  virtual bool input_closed() const { return false; }

  // The flags byte. Caps Lock and Num Lock read as off: a terminal does not report them.
  uint8_t shift_flags();
  void set_shift_flags(uint8_t flags);
  // The BIOS Ctrl-Break flag, cleared by taking it.
  bool take_break();

  KeyboardState& state() { return state_; }

 protected:
  // Brings in whatever input has arrived; cheap enough to call on every poll.
  virtual void take_input() {}
  // F12 toggles Scroll Lock, Ctrl-F12 is Ctrl-Break, anything else is typed ahead. The callers
  // apply a key word only while the buffer has room for it.
  void apply(const KeyEvent& event);
  uint64_t events_applied() const { return events_applied_; }

  KeyboardState state_;

 private:
  uint64_t events_applied_ = 0;
};

// The keyboard read from a terminal descriptor through libtermkey. The descriptor's terminal
// mode belongs to the terminal session; this only reads it, and never sets O_NONBLOCK on it.
class TerminalKeyboard final : public BiosKeyboard {
 public:
  static constexpr int kDefaultEscWaitMs = 50;
  static constexpr int kMaxEscWaitMs = 5000;
  // Polls closer together than this share one look at the descriptor.
  static constexpr uint64_t kReadIntervalNs = 1'000'000;

  // `term` names the terminal type (null: $TERM). `esc_wait_ms` is how long a lone ESC waits
  // for a key that would make it an Alt combination (unset: QUORIN_ESC_WAIT_MS, else 50 ms).
  // Throws std::runtime_error if libtermkey cannot start.
  TerminalKeyboard(IdleGate& gate, int fd, const char* term = nullptr,
                   std::optional<int> esc_wait_ms = std::nullopt);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool key_ready_beyond(size_t seen) override;
  uint16_t read_key() override;
  bool input_closed() const override { return closed_; }

  int esc_wait_ms() const { return esc_wait_ms_; }

 protected:
  void take_input() override;

 private:
  void settle_due_escape(uint64_t now);
  void drain_before_block();
  // One look at the descriptor and one read, while the decoder has room; true if bytes went to
  // the decoder.
  bool read_fd();
  // Decoded keys into the type-ahead buffer while it has room for them; the rest stays in the
  // decoder. `fresh`: bytes just came, so a sequence they leave open starts its wait afresh.
  void decode(uint64_t now, bool fresh);
  // What the decoder holds taken as it is, an open sequence included, while there is room.
  void force_pending();
  void close_input();

  IdleGate& gate_;
  int fd_;
  int esc_wait_ms_;
  TermKeyHandle tk_;
  CsiGuard csi_guard_;
  int source_id_ = 0;
  bool closed_ = false;
  std::optional<uint64_t> last_read_ns_;
  uint64_t seen_blocks_ = 0;
  // Since when libtermkey has held bytes that may still grow into a longer key (a lone ESC).
  std::optional<uint64_t> pending_since_;
};

// Keys from a test: typed at once, or at a moment on the gate's clock.
class ScriptedKeyboard final : public BiosKeyboard {
 public:
  // Without a gate every key is typed at once.
  explicit ScriptedKeyboard(IdleGate* gate = nullptr) : gate_(gate) {}

  void push(uint16_t word) { type(KeyEvent{KeyEvent::Kind::Word, word}); }
  void press_scroll_lock() { type(KeyEvent{KeyEvent::Kind::ScrollLock, 0}); }
  void press_break() { type(KeyEvent{KeyEvent::Kind::Break, 0}); }
  // Typed when the gate's clock reaches `monotonic_ns`.
  void push_at(uint64_t monotonic_ns, KeyEvent event);
  void close_input() { closed_ = true; }
  size_t scripted() const { return script_.size(); }

  bool key_ready_beyond(size_t seen) override;
  // With nothing typed and nothing left in the script there is no key to wait for: 0.
  uint16_t read_key() override;
  bool input_closed() const override { return closed_; }

 protected:
  void take_input() override;

 private:
  struct Timed {
    uint64_t at_ns;
    KeyEvent event;
  };
  // Applied at once, or queued behind the keys that wait for room in the buffer.
  void type(KeyEvent event);
  void take_waiting();

  IdleGate* gate_;
  std::vector<Timed> script_;  // in order of time
  std::deque<KeyEvent> waiting_;  // typed, waiting for room in the buffer
  bool closed_ = false;
};

}  // namespace quorin::platform
