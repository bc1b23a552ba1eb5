/*
 * Feeds raw terminal input through libtermkey and the decoder and compares the resulting events
 * with BIOS-style key words. A helper pushes the bytes into a fresh handle, pulls keys until none
 * are left and collects the events of each key; another turns event lists into text, so that
 * mismatches read as hex words. One table covers single sequences and special cases, and loops
 * cover the regular families of letters, digits and function keys. The last test checks how a word
 * is reduced to a key code.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "support/param_names.h"

namespace quorin::platform {
namespace {

// The high byte is the scan code and the low byte the character, so 0x1C0D is scan code 0x1C with
// a carriage return.
KeyEvent W(uint16_t word) { return KeyEvent{KeyEvent::Kind::Word, word}; }
const KeyEvent kScroll{KeyEvent::Kind::ScrollLock, 0};
const KeyEvent kBreak{KeyEvent::Kind::Break, 0};

// Every key the bytes make, with a pending ESC settled as it is once its wait has passed.
std::vector<KeyEvent> decode_all(std::string_view bytes) {
  TermKeyHandle tk = open_termkey("xterm");
  EXPECT_TRUE(tk);
  // The expectation above records the failure but does not stop, so this return keeps a null
  // handle from being used.
  if (!tk) return {};
  termkey_push_bytes(tk.get(), bytes.data(), bytes.size());
  std::vector<KeyEvent> out;
  for (;;) {
    TermKeyKey key{};
    TermKeyResult res = termkey_getkey(tk.get(), &key);
    // AGAIN means that the bytes may be the start of a longer sequence, as a lone ESC may be.
    // Forcing takes them as they stand, which spares the test a real wait.
    if (res == TERMKEY_RES_AGAIN) res = termkey_getkey_force(tk.get(), &key);
    if (res != TERMKEY_RES_KEY) break;
    const DecodedKey d = decode_key(key);
    // A key can make several events or none: Alt with a comma gives 0x011B and then 0x332C, while
    // a character outside the code page adds nothing.
    for (uint8_t i = 0; i < d.count; ++i) out.push_back(d.events[i]);
  }
  return out;
}

std::string show(const std::vector<KeyEvent>& events) {
  std::string s;
  char buf[16];
  for (const auto& e : events) {
    if (e.kind == KeyEvent::Kind::ScrollLock) {
      s += "[ScrollLock]";
    } else if (e.kind == KeyEvent::Kind::Break) {
      s += "[Break]";
    } else {
      // Four digits and a space per word, so 0x011B shows as "011B " and neighbouring words cannot
      // run together.
      snprintf(buf, sizeof buf, "%04X ", e.word);
      s += buf;
    }
  }
  return s;
}

struct Row {
  const char* name;
  // A string and not a char pointer, because the Ctrl-@ row holds a NUL byte that would end a C
  // string at once.
  std::string bytes;
  std::vector<KeyEvent> expected;
};
using ::quorin::test::PrintTo;

// Reports a row by its name; its bytes contain escape sequences that would garble the output.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Must stay above the table, whose rows copy it: objects in one source file are initialised in the
// order of their definitions.
const std::string kEsc = "\x1b";

// Literals are split where a letter after an escape is also a hex digit: "\x1b" "A" would
// otherwise be read as a single number. In the CSI u rows the first number is the character and
// the second the modifiers, so 109;5 is Ctrl with m and gives 0x320D, where a plain carriage
// return gives 0x1C0D.
const std::vector<Row> kRows = {
    // Keys with their own scan codes.
    {"enter", "\r", {W(0x1C0D)}},
    {"esc_alone", kEsc, {W(0x011B)}},
    {"backspace_del", "\x7f", {W(0x0E08)}},
    {"backspace_ctrl_h_byte", "\x08", {W(0x0E08)}},
    {"tab", "\t", {W(0x0F09)}},
    {"shift_tab", "\x1b[Z", {W(0x0F00)}},
    {"space", " ", {W(0x3920)}},
    {"letters", "aAzZ", {W(0x1E61), W(0x1E41), W(0x2C7A), W(0x2C5A)}},
    {"digits", "190", {W(0x0231), W(0x0A39), W(0x0B30)}},
    {"punctuation", "!-=[;'`\\,./~?", {W(0x0221), W(0x0C2D), W(0x0D3D), W(0x1A5B), W(0x273B), W(0x2827), W(0x2960),
                                       W(0x2B5C), W(0x332C), W(0x342E), W(0x352F), W(0x297E), W(0x353F)}},
    {"line_feed_is_ctrl_j", "\n", {W(0x240A)}},
    // Control characters.
    {"ctrl_at", std::string(1, '\0'), {W(0x0300)}},
    {"ctrl_letters", "\x01\x03\x1a", {W(0x1E01), W(0x2E03), W(0x2C1A)}},
    {"ctrl_punctuation", "\x1c\x1d\x1e\x1f", {W(0x2B1C), W(0x1B1D), W(0x071E), W(0x0C1F)}},
    // Alt combinations, and the ones the BIOS has no word for.
    {"alt_upper_letter", "\x1b" "A", {W(0x1E00)}},
    {"alt_minus_equals", "\x1b-\x1b=", {W(0x8200), W(0x8300)}},
    {"alt_comma_is_esc_comma", "\x1b,", {W(0x011B), W(0x332C)}},
    {"esc_esc", "\x1b\x1b", {W(0x011B), W(0x011B)}},
    {"alt_enter", "\x1b\r", {W(0x011B), W(0x1C0D)}},
    {"alt_ctrl_a", "\x1b\x01", {W(0x011B), W(0x1E01)}},
    {"alt_up", "\x1b[1;3A", {W(0x011B), W(0x4800)}},
    // Function keys beyond the ten.
    {"f11", "\x1b[23~", {W(0x8500)}},
    {"f12_is_scroll_lock", "\x1b[24~", {kScroll}},
    {"shift_f12_is_scroll_lock", "\x1b[24;2~", {kScroll}},
    {"ctrl_f12_is_break", "\x1b[24;5~", {kBreak}},
    // Cursor keys, normal and application mode, and their Ctrl forms.
    {"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {W(0x4800), W(0x5000), W(0x4B00), W(0x4D00)}},
    {"arrows_app", "\x1bOA\x1bOB\x1bOD\x1bOC", {W(0x4800), W(0x5000), W(0x4B00), W(0x4D00)}},
    {"home_end", "\x1b[H\x1b[F\x1bOH\x1bOF", {W(0x4700), W(0x4F00), W(0x4700), W(0x4F00)}},
    {"home_end_vt220", "\x1b[1~\x1b[4~", {W(0x4700), W(0x4F00)}},
    {"page_ins_del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {W(0x4900), W(0x5100), W(0x5200), W(0x5300)}},
    {"ctrl_left_right", "\x1b[1;5D\x1b[1;5C", {W(0x7300), W(0x7400)}},
    {"ctrl_end_pgdn_home_pgup", "\x1b[1;5F\x1b[6;5~\x1b[1;5H\x1b[5;5~", {W(0x7500), W(0x7600), W(0x7700), W(0x8400)}},
    {"shift_up_is_up", "\x1b[1;2A", {W(0x4800)}},
    // Keypad in application mode: the Num Lock on words.
    {"keypad_digits", "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
     {W(0x5230), W(0x4F31), W(0x5032), W(0x5133), W(0x4B34), W(0x4C35), W(0x4D36), W(0x4737), W(0x4838), W(0x4939)}},
    {"keypad_operators", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn", {W(0x4E2B), W(0x4A2D), W(0x372A), W(0x352F), W(0x532E)}},
    {"keypad_enter_is_enter", "\x1bOM", {W(0x1C0D)}},
    {"keypad_comma_equals", "\x1bOl\x1bOX", {W(0x332C), W(0x0D3D)}},
    // Keyboard modes that tell the ambiguous control keys apart (CSI u, modifyOtherKeys).
    {"csi_u_ctrl_m", "\x1b[109;5u", {W(0x320D)}},
    {"csi_u_enter", "\x1b[13u", {W(0x1C0D)}},
    {"csi_u_ctrl_bracket", "\x1b[91;5u", {W(0x1A1B)}},
    {"csi_u_escape", "\x1b[27u", {W(0x011B)}},
    {"csi_u_ctrl_h", "\x1b[104;5u", {W(0x2308)}},
    {"csi_u_backspace", "\x1b[127u", {W(0x0E08)}},
    {"csi_u_alt_x", "\x1b[120;3u", {W(0x2D00)}},
    {"csi_u_ctrl_enter", "\x1b[13;5u", {W(0x1C0A)}},
    {"csi_u_shift_letter_digit", "\x1b[97;2u\x1b[49;2u", {W(0x1E41), W(0x0221)}},
    {"csi_u_ctrl_shift_at", "\x1b[64;6u", {W(0x0300)}},
    {"other_keys_ctrl_m", "\x1b[27;5;109~", {W(0x320D)}},
    {"other_keys_ctrl_bracket", "\x1b[27;5;91~", {W(0x1A1B)}},
    {"other_keys_ctrl_h", "\x1b[27;5;104~", {W(0x2308)}},
    {"other_keys_alt_x", "\x1b[27;3;120~", {W(0x2D00)}},
    // Characters beyond ASCII: code page 437 with scan code 0, the rest dropped.
    {"cp437_letters", "\xc3\xa9\xc3\xbc\xc3\x9f", {W(0x0082), W(0x0081), W(0x00E1)}},
    {"cp437_pound", "\xc2\xa3", {W(0x009C)}},
    {"not_in_cp437_dropped", "\xe2\x82\xac" "a", {W(0x1E61)}},
    {"invalid_utf8_dropped", "\xff" "b", {W(0x3062)}},
    {"alt_cp437", "\x1b\xc3\xa9", {W(0x011B), W(0x0082)}},
    // Reports that are not keys.
    {"unknown_csi_dropped", "\x1b[99z" "c", {W(0x2E63)}},
    {"f13_dropped", "\x1b[25~" "d", {W(0x2064)}},
};

class KeyDecoderTable : public ::testing::TestWithParam<Row> {};

TEST_P(KeyDecoderTable, Decodes) {
  const Row& row = GetParam();
  EXPECT_EQ(show(decode_all(row.bytes)), show(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, ::testing::ValuesIn(kRows),
                         [](const auto& row_info) { return std::string(row_info.param.name); });

// Scan codes of a..z on the PC/AT keyboard.
constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

TEST(KeyDecoder, EveryLetterPlainShiftedCtrlAndAlt) {
  for (int i = 0; i < 26; ++i) {
    const char lower = static_cast<char>('a' + i);
    const char upper = static_cast<char>('A' + i);
    const uint8_t scan = kLetterScans[i];
    // Four key presses in one run: plain, shifted, Ctrl as the letter's position from 1, and Alt
    // as ESC before the letter. For a, the expected words are 1E61, 1E41, 1E01 and 1E00.
    const std::string bytes = {lower, upper, static_cast<char>(i + 1), '\x1b', lower};
    const std::vector<KeyEvent> expected = {W(static_cast<uint16_t>(scan << 8 | lower)),
                                            W(static_cast<uint16_t>(scan << 8 | upper)),
                                            W(static_cast<uint16_t>(scan << 8 | (i + 1))),
                                            W(static_cast<uint16_t>(scan << 8))};
    // Tab, Enter and Backspace are what a terminal sends for Ctrl-I, Ctrl-M and Ctrl-H.
    if (lower == 'h' || lower == 'i' || lower == 'm') continue;
    EXPECT_EQ(show(decode_all(bytes)), show(expected)) << lower;
  }
}

TEST(KeyDecoder, AltDigits) {
  for (int d = 1; d <= 10; ++d) {
    // The tenth key is 0, as on the top row of the keyboard, so the scan codes run from 0x78 for
    // Alt-1 to 0x81 for Alt-0.
    const char digit = static_cast<char>('0' + d % 10);
    EXPECT_EQ(show(decode_all(kEsc + digit)), show({W(static_cast<uint16_t>((0x77 + d) << 8))})) << digit;
  }
}

TEST(KeyDecoder, FunctionKeysWithModifiers) {
  // F1 to F4 come as ESC O and a letter, the later keys as a number and a tilde.
  const char* plain[10] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~",
                           "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  // The numbers skip 16, so they are listed instead of computed.
  const char* code[10] = {"1", "1", "1", "1", "15", "17", "18", "19", "20", "21"};
  const char final_char[10] = {'P', 'Q', 'R', 'S', '~', '~', '~', '~', '~', '~'};
  struct Mod {
    const char* param;
    // Scan code of F1 under this modifier; the other nine keys follow it without a gap.
    uint8_t first_scan;
  };
  const Mod mods[] = {{"2", 0x54}, {"5", 0x5E}, {"3", 0x68}};  // Shift, Ctrl, Alt
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(show(decode_all(plain[n])), show({W(static_cast<uint16_t>((0x3B + n) << 8))})) << "F" << n + 1;
    for (const Mod& m : mods) {
      // Shift-F5 becomes ESC [15;2~ and is expected as 0x54 + 4 = 0x58 in the high byte, while
      // Ctrl-F1 becomes ESC [1;5P with 0x5E.
      const std::string seq = "\x1b[" + std::string(code[n]) + ";" + m.param + final_char[n];
      EXPECT_EQ(show(decode_all(seq)), show({W(static_cast<uint16_t>((m.first_scan + n) << 8))}))
          << "F" << n + 1 << " mod " << m.param;
    }
  }
}

TEST(KeyDecoder, OpensForUnknownAndMissingTerminalTypes) {
  // A null name is what getenv returns when TERM is not set, so a handle must come back for it
  // too.
  EXPECT_TRUE(open_termkey(nullptr));
  EXPECT_TRUE(open_termkey(""));
  EXPECT_TRUE(open_termkey("no-such-terminal"));
}

TEST(KeyCode, AsciiOrMinusScanCode) {
  struct Case {
    uint16_t word;
    int16_t code;
  };
  // A word with a character gives that character, and 0x0082 stays 130 without turning negative.
  // With a zero low byte the scan code is negated, so 0x4800 gives -72, and an empty word gives 0.
  const Case cases[] = {{0x1C0D, 13},   {0x011B, 27},   {0x0E08, 8},    {0x1E61, 'a'}, {0x0082, 130},
                        {0x4800, -72},  {0x5000, -80},  {0x4B00, -75},  {0x4D00, -77}, {0x4700, -71},
                        {0x4F00, -79},  {0x4900, -73},  {0x5100, -81},  {0x5200, -82}, {0x5300, -83},
                        {0x7300, -115}, {0x7400, -116}, {0x7500, -117}, {0x7700, -119}, {0x8400, -132},
                        {0x2D00, -45},  {0x0300, -3},   {0x3B00, -59},  {0x0000, 0}};
  for (const Case& c : cases) EXPECT_EQ(key_code(c.word), c.code) << std::hex << c.word;
}

}  // namespace
}  // namespace quorin::platform
