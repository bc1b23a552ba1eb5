#include "platform/key_decoder.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/cp437.h"

namespace quorin::platform {

namespace {

constexpr uint16_t word(uint8_t scan, uint8_t ascii) { return static_cast<uint16_t>(scan << 8 | ascii); }

// Scan codes of the US PC/AT keyboard, indexed by the ASCII character the key types (shifted or not).
constexpr std::array<uint8_t, 128> kScanOfChar = [] {
  std::array<uint8_t, 128> t{};
  auto row = [&t](std::string_view keys, uint8_t first) {
    for (char c : keys) t[static_cast<unsigned char>(c)] = first++;
  };
  row("1234567890-=", 0x02);
  row("!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", 0x10);
  row("QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", 0x1E);
  row("ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", 0x2B);
  row("|ZXCVBNM<>?", 0x2B);
  t[' '] = 0x39;
  return t;
}();

// The shifted character of each key, for terminals that report Shift with the unshifted key.
constexpr std::string_view kUnshifted = "1234567890-=[]\\;',./`";
constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~";

bool is_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char32_t c) { return is_lower(c) || is_upper(c); }
char32_t to_lower(char32_t c) { return is_upper(c) ? c + ('a' - 'A') : c; }

std::optional<uint16_t> char_word(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return word(kScanOfChar[c], static_cast<uint8_t>(c));
  if (auto b = unicode_to_cp437_high(c)) return word(0, *b);
  return std::nullopt;
}

std::optional<uint16_t> shifted_char_word(char32_t c) {
  if (is_lower(c)) return char_word(c - ('a' - 'A'));
  if (c < 0x80) {
    const size_t i = kUnshifted.find(static_cast<char>(c));
    if (i != std::string_view::npos) return char_word(static_cast<unsigned char>(kShifted[i]));
  }
  return char_word(c);
}

// The control characters the PC keyboard can type, by the key held with Ctrl.
std::optional<uint16_t> ctrl_char_word(char32_t c) {
  if (is_letter(c)) {
    const char32_t lower = to_lower(c);
    return word(kScanOfChar[lower], static_cast<uint8_t>(lower - 'a' + 1));
  }
  switch (c) {
    case ' ':
    case '@':
    case '2':
      return kKeyCtrlAt;
    case '[':
      return word(0x1A, 0x1B);
    case '\\':
      return word(0x2B, 0x1C);
    case ']':
      return word(0x1B, 0x1D);
    case '^':
    case '6':
      return word(0x07, 0x1E);
    case '_':
    case '-':
      return word(0x0C, 0x1F);
    default:
      return std::nullopt;
  }
}

// Alt combinations that have a BIOS word of their own (ASCII 0).
std::optional<uint16_t> alt_char_word(char32_t c) {
  if (is_letter(c)) return word(kScanOfChar[to_lower(c)], 0);
  if (c >= '1' && c <= '9') return word(static_cast<uint8_t>(0x78 + (c - '1')), 0);
  if (c == '0') return word(0x81, 0);
  if (c == '-') return word(0x82, 0);
  if (c == '=') return word(0x83, 0);
  return std::nullopt;
}

struct SymWords {
  TermKeySym sym;
  uint16_t plain;
  uint16_t shift;  // 0: as plain
  uint16_t ctrl;   // 0: as plain
};

// Keypad keys give the Num Lock on words; keypad Enter and / give the words INT 16h function 0
// reports for them, so that they act as ENTER and '/' wherever those keys do.
constexpr SymWords kSymWords[] = {
    {TERMKEY_SYM_BACKSPACE, kKeyBackspace, 0, 0x0E7F},
    {TERMKEY_SYM_DEL, kKeyBackspace, 0, 0x0E7F},
    {TERMKEY_SYM_TAB, kKeyTab, 0x0F00, 0},
    {TERMKEY_SYM_ENTER, kKeyEnter, 0, 0x1C0A},
    {TERMKEY_SYM_ESCAPE, kKeyEscape, 0, 0},
    {TERMKEY_SYM_SPACE, 0x3920, 0, kKeyCtrlAt},
    {TERMKEY_SYM_UP, 0x4800, 0, 0},
    {TERMKEY_SYM_DOWN, 0x5000, 0, 0},
    {TERMKEY_SYM_LEFT, 0x4B00, 0, 0x7300},
    {TERMKEY_SYM_RIGHT, 0x4D00, 0, 0x7400},
    {TERMKEY_SYM_HOME, 0x4700, 0, 0x7700},
    {TERMKEY_SYM_FIND, 0x4700, 0, 0x7700},  // VT220 keyboards put Find where the PC has Home
    {TERMKEY_SYM_END, 0x4F00, 0, 0x7500},
    {TERMKEY_SYM_SELECT, 0x4F00, 0, 0x7500},  // and Select where it has End
    {TERMKEY_SYM_PAGEUP, 0x4900, 0, 0x8400},
    {TERMKEY_SYM_PAGEDOWN, 0x5100, 0, 0x7600},
    {TERMKEY_SYM_INSERT, 0x5200, 0, 0},
    {TERMKEY_SYM_DELETE, 0x5300, 0, 0},
    {TERMKEY_SYM_KP0, 0x5230, 0, 0},
    {TERMKEY_SYM_KP1, 0x4F31, 0, 0},
    {TERMKEY_SYM_KP2, 0x5032, 0, 0},
    {TERMKEY_SYM_KP3, 0x5133, 0, 0},
    {TERMKEY_SYM_KP4, 0x4B34, 0, 0},
    {TERMKEY_SYM_KP5, 0x4C35, 0, 0},
    {TERMKEY_SYM_KP6, 0x4D36, 0, 0},
    {TERMKEY_SYM_KP7, 0x4737, 0, 0},
    {TERMKEY_SYM_KP8, 0x4838, 0, 0},
    {TERMKEY_SYM_KP9, 0x4939, 0, 0},
    {TERMKEY_SYM_KPPERIOD, 0x532E, 0, 0},
    {TERMKEY_SYM_KPENTER, kKeyEnter, 0, 0x1C0A},
    {TERMKEY_SYM_KPPLUS, 0x4E2B, 0, 0},
    {TERMKEY_SYM_KPMINUS, 0x4A2D, 0, 0},
    {TERMKEY_SYM_KPMULT, 0x372A, 0, 0},
    {TERMKEY_SYM_KPDIV, 0x352F, 0, 0},
    {TERMKEY_SYM_KPCOMMA, 0x332C, 0, 0},  // not on the PC keypad: the main keyboard's comma
    {TERMKEY_SYM_KPEQUALS, 0x0D3D, 0, 0},
};

std::optional<uint16_t> sym_word(TermKeySym sym, int mods) {
  for (const auto& s : kSymWords) {
    if (s.sym != sym) continue;
    if ((mods & TERMKEY_KEYMOD_CTRL) && s.ctrl) return s.ctrl;
    if ((mods & TERMKEY_KEYMOD_SHIFT) && s.shift) return s.shift;
    return s.plain;
  }
  return std::nullopt;
}

constexpr int kFunctionKeys = 12;
// The largest code and function-key number a terminal can name.
constexpr long kLastCodePoint = 0x10FFFF;
constexpr int kLastFunctionNumber = 255;
constexpr int kScrollLockKey = 12;
constexpr int kF11 = 11;

std::optional<KeyEvent> function_event(int n, int mods) {
  if (n < 1 || n > kFunctionKeys) return std::nullopt;
  const bool alt = mods & TERMKEY_KEYMOD_ALT;
  const bool ctrl = mods & TERMKEY_KEYMOD_CTRL;
  const bool shift = mods & TERMKEY_KEYMOD_SHIFT;
  if (n == kScrollLockKey) return KeyEvent{ctrl ? KeyEvent::Kind::Break : KeyEvent::Kind::ScrollLock, 0};
  uint8_t scan = 0;
  if (n == kF11) {
    scan = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
  } else {
    const uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    scan = static_cast<uint8_t>(base + n - 1);
  }
  return KeyEvent{KeyEvent::Kind::Word, word(scan, 0)};
}

std::optional<uint16_t> unmodified_alt_word(const TermKeyKey& key) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: {
      const char32_t c = static_cast<char32_t>(key.code.codepoint);
      if (key.modifiers & TERMKEY_KEYMOD_CTRL) return ctrl_char_word(c);
      if (key.modifiers & TERMKEY_KEYMOD_SHIFT) return shifted_char_word(c);
      return char_word(c);
    }
    case TERMKEY_TYPE_KEYSYM:
      return sym_word(key.code.sym, key.modifiers);
    default:
      return std::nullopt;
  }
}

// libtermkey fills some keys of malformed sequences from past its own tables: a key whose kind,
// symbol or code is none libtermkey has is no key. The fields are read as their numbers, since
// such a value is no valid enumerator.
bool well_formed(const TermKeyKey& key) {
  std::underlying_type_t<TermKeyType> type = 0;
  std::memcpy(&type, &key.type, sizeof type);
  switch (type) {
    case TERMKEY_TYPE_UNICODE:
      return key.code.codepoint >= 0 && key.code.codepoint <= kLastCodePoint;
    case TERMKEY_TYPE_FUNCTION:
      return key.code.number >= 0 && key.code.number <= kLastFunctionNumber;
    case TERMKEY_TYPE_KEYSYM: {
      std::underlying_type_t<TermKeySym> sym = 0;
      std::memcpy(&sym, &key.code.sym, sizeof sym);
      return sym >= 0 && sym < TERMKEY_N_SYMS;
    }
    default:
      return false;  // mouse, reports and unknown sequences: no key
  }
}

}  // namespace

std::optional<uint8_t> unicode_to_cp437_high(char32_t cp) {
  if (cp < 0x80) return std::nullopt;
  for (unsigned code = 0x80; code <= 0xFF; ++code) {
    if (cp437_to_unicode(static_cast<uint8_t>(code)) == cp) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

DecodedKey decode_key(const TermKeyKey& key) {
  DecodedKey out;
  if (!well_formed(key)) return out;
  auto add_word = [&out](std::optional<uint16_t> w) {
    if (w) out.add(KeyEvent{KeyEvent::Kind::Word, *w});
  };
  if (key.type == TERMKEY_TYPE_FUNCTION) {
    if (auto e = function_event(key.code.number, key.modifiers)) out.add(*e);
    return out;
  }
  if (key.type != TERMKEY_TYPE_UNICODE && key.type != TERMKEY_TYPE_KEYSYM) return out;

  if (key.modifiers & TERMKEY_KEYMOD_ALT) {
    if (key.type == TERMKEY_TYPE_UNICODE && !(key.modifiers & TERMKEY_KEYMOD_CTRL)) {
      if (auto w = alt_char_word(static_cast<char32_t>(key.code.codepoint))) {
        add_word(w);
        return out;
      }
    }
    // A combination the BIOS has no word for is what the terminal's Alt prefix spells out: ESC,
    // then the key. Passing both on keeps what the user typed.
    TermKeyKey plain = key;
    plain.modifiers &= ~TERMKEY_KEYMOD_ALT;
    if (auto w = unmodified_alt_word(plain)) {
      add_word(kKeyEscape);
      add_word(w);
    }
    return out;
  }
  add_word(unmodified_alt_word(key));
  return out;
}

namespace {

constexpr std::string_view kFunctionKeyPrefix = "key_f";

// The terminfo entries the decoder overrides.
const char* terminfo_override(const char* name, const char* value, void*) {
  const std::string_view n = name ? name : "";
  // Without kent, ESC O M reaches libtermkey's own table as keypad Enter instead of Enter.
  if (n == "key_enter") return nullptr;
  // 0x7F arrives as DEL anyway, so this makes a lone 0x08 the Backspace key rather than Ctrl-H:
  // terminals that send ^H for Backspace have no other way to say it.
  if (n == "key_backspace") return "\x08";
  // kf13..kf63 encode modified function keys in the terminal's own numbering; without them
  // libtermkey decodes the modifier parameter of the sequence and reports F1..F12 with modifiers.
  if (n.starts_with(kFunctionKeyPrefix)) {
    int number = 0;
    const auto digits = n.substr(kFunctionKeyPrefix.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec == std::errc() && end == digits.data() + digits.size() && number > kFunctionKeys) return nullptr;
  }
  return value;
}

}  // namespace

TermKeyHandle open_termkey(const char* term) {
  const char* name = (term && *term) ? term : "xterm";
  TermKeyHandle tk(termkey_new_abstract(name, TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART));
  if (!tk) return tk;
  termkey_hook_terminfo_getstr(tk.get(), terminfo_override, nullptr);
  if (!termkey_start(tk.get())) tk.reset();
  return tk;
}

}  // namespace quorin::platform
