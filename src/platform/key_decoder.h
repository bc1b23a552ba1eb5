// Terminal keys, as libtermkey reports them, turned into what the PC keyboard would have given:
// BIOS key words (scan code << 8 | ASCII) with the PC/AT scan codes, plus the two keys that stand
// in for PC keys a terminal does not have: F12 for Scroll Lock and Ctrl-F12 for Ctrl-Break.
#pragma once

#include <termkey.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorin::platform {

// Key words the rest of the system tells apart by their scan code.
inline constexpr uint16_t kKeyEnter = 0x1C0D;
inline constexpr uint16_t kKeyEscape = 0x011B;
inline constexpr uint16_t kKeyBackspace = 0x0E08;
inline constexpr uint16_t kKeyTab = 0x0F09;
inline constexpr uint16_t kKeyCtrlAt = 0x0300;

struct KeyEvent {
  enum class Kind : uint8_t { Word, ScrollLock, Break };
  Kind kind = Kind::Word;
  uint16_t word = 0;  // Word only
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// What one terminal key stands for on the PC: nothing (the PC has no such key), one event, or
// two when an Alt combination the BIOS has no word for arrives as ESC followed by the key.
struct DecodedKey {
  std::array<KeyEvent, 2> events{};
  uint8_t count = 0;
  void add(KeyEvent e) {
    if (count < events.size()) events[count++] = e;
  }
};

DecodedKey decode_key(const TermKeyKey& key);

// The code page 437 byte (0x80..0xFF) for a character outside ASCII, if the PC could type it.
std::optional<uint8_t> unicode_to_cp437_high(char32_t cp);

struct TermKeyFree {
  void operator()(TermKey* tk) const { termkey_destroy(tk); }
};
using TermKeyHandle = std::unique_ptr<TermKey, TermKeyFree>;

// A libtermkey instance fed by push_bytes, for the terminal type `term` (null or empty: "xterm"),
// UTF-8 input, set up so that keypad Enter, a 0x08 Backspace and modified function keys come
// out as distinct keys whatever the terminfo entry says. Null if libtermkey cannot start.
TermKeyHandle open_termkey(const char* term);

}  // namespace quorin::platform
