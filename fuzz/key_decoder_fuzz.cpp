// The key decoder: terminal input bytes through libtermkey (for the terminal type chosen by the
// first byte) into PC key words. Every word that comes out is one the PC keyboard gives: a
// character with its key's scan code, a control character the PC can type, or an extended key
// (ASCII 0) of the BIOS's table; an Alt combination the BIOS has no word for comes as ESC and then
// the key.
#include <termkey.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/csi_guard.h"
#include "platform/key_decoder.h"

namespace {

using namespace quorin;

// The US PC/AT keyboard's scan code of each printable character, written out here as the PC
// documents it rather than taken from the decoder.
constexpr std::array<uint8_t, 128> kScan = [] {
  std::array<uint8_t, 128> t{};
  auto keys = [&t](std::string_view chars, uint8_t scan) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = scan++;
  };
  keys("1234567890-=", 0x02);
  keys("!@#$%^&*()_+", 0x02);
  keys("qwertyuiop[]", 0x10);
  keys("QWERTYUIOP{}", 0x10);
  keys("asdfghjkl;'`", 0x1E);
  keys("ASDFGHJKL:\"~", 0x1E);
  keys("\\zxcvbnm,./", 0x2B);
  keys("|ZXCVBNM<>?", 0x2B);
  t[' '] = 0x39;
  return t;
}();

bool is_letter_scan(uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}

// Keypad keys with Num Lock on, and the keypad's Enter, *, /, + and -.
bool is_keypad_word(uint16_t w) {
  static constexpr uint16_t kKeypad[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737,
                                         0x4838, 0x4939, 0x532E, 0x4E2B, 0x4A2D, 0x372A, 0x352F};
  for (uint16_t k : kKeypad) {
    if (k == w) return true;
  }
  return false;
}

bool is_control_word(uint16_t w) {
  const uint8_t scan = static_cast<uint8_t>(w >> 8), ascii = static_cast<uint8_t>(w);
  static constexpr uint16_t kControls[] = {platform::kKeyEnter, 0x1C0A, platform::kKeyEscape, platform::kKeyBackspace,
                                           0x0E7F, platform::kKeyTab, 0x1A1B, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F};
  for (uint16_t k : kControls) {
    if (k == w) return true;
  }
  // Ctrl and a letter: ASCII 1..26 with that letter's scan code.
  return ascii >= 1 && ascii <= 26 && scan == kScan['a' + ascii - 1];
}

bool is_extended_word(uint8_t scan) {
  if (scan == 0x03 || scan == 0x0F) return true;                         // Ctrl-@, Shift-Tab
  if (is_letter_scan(scan)) return true;                                 // Alt and a letter
  if (scan >= 0x3B && scan <= 0x44) return true;                         // F1..F10
  if (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4C && scan != 0x4E) return true;  // cursor keys
  if (scan >= 0x54 && scan <= 0x71) return true;                         // Shift, Ctrl, Alt F1..F10
  if (scan >= 0x73 && scan <= 0x77) return true;                         // Ctrl cursor keys
  if (scan >= 0x78 && scan <= 0x84) return true;                         // Alt 1..=, Ctrl-PgUp
  return scan == 0x85 || scan == 0x87 || scan == 0x89 || scan == 0x8B;  // F11 and its shifts
}

bool is_pc_key_word(uint16_t w) {
  const uint8_t scan = static_cast<uint8_t>(w >> 8), ascii = static_cast<uint8_t>(w);
  if (ascii == 0) return is_extended_word(scan);
  if (ascii >= 0x80) return scan == 0;  // a code page 437 character typed by its code
  if (ascii >= 0x20 && ascii < 0x7F) return scan == kScan[ascii] || is_keypad_word(w) || w == 0x332C || w == 0x0D3D;
  return is_control_word(w);
}

void check(const platform::DecodedKey& d) {
  FUZZ_CHECK(d.count <= d.events.size());
  for (uint8_t i = 0; i < d.count; ++i) {
    const platform::KeyEvent& e = d.events[i];
    if (e.kind == platform::KeyEvent::Kind::Word) {
      FUZZ_CHECK(is_pc_key_word(e.word));
    } else {
      FUZZ_CHECK(e.word == 0 && d.count == 1);
    }
  }
  if (d.count == 2) FUZZ_CHECK(d.events[0].word == platform::kKeyEscape);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kTerms[] = {"xterm", "vt100", "linux", "screen", "xterm-kitty"};
  fuzz::Bytes in(data, size);
  // One decoder per terminal type for the whole run: each input is decoded to its end (forced at
  // the end, as the ESC wait would), so nothing of it is left for the next.
  static platform::TermKeyHandle handles[std::size(kTerms)];
  const size_t which = in.take() % std::size(kTerms);
  if (!handles[which]) handles[which] = platform::open_termkey(kTerms[which]);
  TermKey* tk = handles[which].get();
  if (tk == nullptr) return 0;

  // The bytes go through the guard the keyboard puts in front of libtermkey.
  const auto rest = in.rest();
  std::vector<char> bytes(rest.begin(), rest.end());
  platform::CsiGuard().filter(bytes.data(), bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t pushed = termkey_push_bytes(tk, bytes.data() + at, bytes.size() - at);
    if (pushed == 0) break;
    at += pushed;
    TermKeyKey key{};
    while (termkey_getkey(tk, &key) == TERMKEY_RES_KEY) check(platform::decode_key(key));
  }
  // What is left is what a terminal's ESC wait would settle.
  TermKeyKey key{};
  while (termkey_getkey_force(tk, &key) == TERMKEY_RES_KEY) check(platform::decode_key(key));
  return 0;
}
