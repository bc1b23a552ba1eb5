#include "terminal/ansi_keys.h"

#include <cctype>
#include <iterator>

#include "core/command_words.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "driver/driver.h"
#include "platform/ascii.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

namespace quorin::terminal {

namespace {

using platform::ascii::kBs;
using platform::ascii::kDel;

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";
constexpr char kEsc = '\x1b';

KeySendState g_state;

// A key that is a CSI sequence in normal mode and an SS3 one in application mode.
struct CursorKey {
  uint16_t word;
  char final;
};
constexpr CursorKey kCursorKeys[] = {
    {0x4800, 'A'}, {0x5000, 'B'}, {0x4D00, 'C'}, {0x4B00, 'D'}, {0x4700, 'H'}, {0x4F00, 'F'},
};

struct FixedKey {
  uint16_t word;
  std::string_view bytes;
};
constexpr FixedKey kFixedKeys[] = {
    {0x5200, "\x1b[2~"},    // Ins
    {0x5300, "\x1b[3~"},    // Del
    {0x4900, "\x1b[5~"},    // PgUp
    {0x5100, "\x1b[6~"},    // PgDn
    {0x0F00, "\x1b[Z"},     // Shift-Tab
    {0x7300, "\x1b[1;5D"},  // Ctrl-Left
    {0x7400, "\x1b[1;5C"},  // Ctrl-Right
    {0x7500, "\x1b[1;5F"},  // Ctrl-End
    {0x8400, "\x1b[5;5~"},  // Ctrl-PgUp
    {0x7600, "\x1b[6;5~"},  // Ctrl-PgDn
};

// F1..F4 are SS3 P..S; F5..F11 carry xterm's numbers. A modifier (xterm's 2 Shift, 5 Ctrl,
// 3 Alt) turns F1..F4 into CSI 1 ; m P..S.
constexpr int kFunctionNumbers[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23};
constexpr int kFunctionKeys = static_cast<int>(std::size(kFunctionNumbers));
struct FunctionBank {
  uint8_t first_scan;  // F1..F10
  uint8_t f11_scan;
  int modifier;        // 0: none
};
constexpr FunctionBank kFunctionBanks[] = {{0x3B, 0x85, 0}, {0x54, 0x87, 2}, {0x5E, 0x89, 5}, {0x68, 0x8B, 3}};

std::string function_sequence(int index, int modifier) {
  std::string s;
  if (kFunctionNumbers[index] == 0) {
    if (modifier == 0) {
      s = kSs3;
    } else {
      s = std::string(kCsi) + "1;" + std::to_string(modifier);
    }
    s.push_back(static_cast<char>('P' + index));
    return s;
  }
  s = std::string(kCsi) + std::to_string(kFunctionNumbers[index]);
  if (modifier != 0) s += ";" + std::to_string(modifier);
  s.push_back('~');
  return s;
}

// The keypad keys the PC tells from the main keyboard (Num Lock on), in application mode.
constexpr FixedKey kKeypadKeys[] = {
    {0x5230, "\x1bOp"}, {0x4F31, "\x1bOq"}, {0x5032, "\x1bOr"}, {0x5133, "\x1bOs"}, {0x4B34, "\x1bOt"},
    {0x4C35, "\x1bOu"}, {0x4D36, "\x1bOv"}, {0x4737, "\x1bOw"}, {0x4838, "\x1bOx"}, {0x4939, "\x1bOy"},
    {0x4A2D, "\x1bOm"}, {0x4E2B, "\x1bOk"}, {0x372A, "\x1bOj"}, {0x532E, "\x1bOn"},
};

// Alt-letter words (ASCII 0) by scan code: the letter rows of the PC keyboard.
struct LetterRow {
  uint8_t first_scan;
  std::string_view letters;
};
constexpr LetterRow kLetterRows[] = {{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}};

// ALT - and ALT = have BIOS words of their own too; other ALT punctuation arrives as ESC and the key.
constexpr uint8_t kScanAltMinus = 0x82;
constexpr uint8_t kScanAltEquals = 0x83;

std::optional<char> alt_letter(uint16_t raw_key) {
  if ((raw_key & 0xFF) != 0) return std::nullopt;
  const int scan = raw_key >> 8;
  if (scan == kScanAltMinus) return '-';
  if (scan == kScanAltEquals) return '=';
  for (const LetterRow& r : kLetterRows) {
    const int at = scan - r.first_scan;
    if (at >= 0 && at < static_cast<int>(r.letters.size())) return r.letters[static_cast<size_t>(at)];
  }
  return std::nullopt;
}

std::string lower_text(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower;
}

}  // namespace

KeySendState& key_send_state() { return g_state; }
void reset_key_send_state() { g_state = KeySendState{}; }

std::optional<BackspaceCode> backspace_from_text(std::string_view text) {
  const std::string lower = lower_text(text);
  if (lower == "bs") return BackspaceCode::Bs;
  if (lower == "del") return BackspaceCode::Del;
  return std::nullopt;
}

std::string_view backspace_text(BackspaceCode code) { return code == BackspaceCode::Del ? "del" : "bs"; }

BackspaceCode active_backspace() {
  if (g_state.call_backspace) return *g_state.call_backspace;
  if (auto text = core::own_setting(kBackspaceSetting)) {
    if (auto code = backspace_from_text(*text)) return *code;
  }
  return core::active_settings().emulation == kEmulationAnsi ? BackspaceCode::Del : BackspaceCode::Bs;
}

uint8_t backspace_byte() { return active_backspace() == BackspaceCode::Del ? kDel : kBs; }

void tell_line_emulation() {
  if (driver::Driver* d = core::program_state().driver)
    d->set_ansi_terminal(core::active_settings().emulation == kEmulationAnsi, host_charset_utf8());
}

core::CommandStatus backspace_command(const core::CommandWords& w) {
  if (w.count < 2) return core::kStatusBadParameter;
  const std::string_view word = w.words[1];
  const std::optional<BackspaceCode> code = backspace_from_text(word);
  if (!code && lower_text(word) != "auto") return core::kStatusBadParameter;
  core::set_own_setting(kBackspaceSetting, code ? backspace_text(*code) : "auto");
  if (!core::save_own_settings()) {
    core::show_message("\r\nCannot save QUORIN.INI: the Backspace choice holds until QUORIN ends.\r\n");
    return core::kStatusFailed;
  }
  return core::kStatusDone;
}

bool typed_as_utf8() {
  return core::active_settings().emulation == kEmulationAnsi &&
         core::own_setting_choice(kCharsetSetting, {"cp437", "utf-8"}, 0) == 1;
}

std::string ansi_key_sequence(uint16_t raw_key, uint8_t keypad_modes, bool hot_key) {
  if (hot_key) return {};
  const bool cursor_app = (keypad_modes & kCursorKeysApplication) != 0;
  for (const CursorKey& k : kCursorKeys) {
    if (k.word == raw_key) return std::string(cursor_app ? kSs3 : kCsi) + k.final;
  }
  for (const FixedKey& k : kFixedKeys) {
    if (k.word == raw_key) return std::string(k.bytes);
  }
  if ((raw_key & 0xFF) == 0) {
    const int scan = raw_key >> 8;
    for (const FunctionBank& b : kFunctionBanks) {
      if (scan >= b.first_scan && scan < b.first_scan + kFunctionKeys - 1)
        return function_sequence(scan - b.first_scan, b.modifier);
      if (scan == b.f11_scan) return function_sequence(kFunctionKeys - 1, b.modifier);
    }
  }
  if ((keypad_modes & kKeypadApplication) != 0) {
    for (const FixedKey& k : kKeypadKeys) {
      if (k.word == raw_key) return std::string(k.bytes);
    }
  }
  if (auto letter = alt_letter(raw_key)) return std::string{kEsc, *letter};
  return {};
}

}  // namespace quorin::terminal
