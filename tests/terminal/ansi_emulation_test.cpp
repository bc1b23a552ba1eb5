/*
 * Feeds byte strings to display_char as a host would send them and checks what comes of it: the
 * cells and attributes in video memory, the cursor, and the bytes answered on the fake line.
 * Tables of cases drive the parameterized tests for screens, renditions and UTF-8 text; the single
 * tests cover what needs more than one look, such as settings, the capture file, key modes and the
 * passing of virtual time. The fixture gives each test a cleared colour screen and the ANSI
 * emulation, and a test changes settings from there before it feeds its bytes. Emulation state
 * lives on between two feeds of one test, so a later feed goes on with the pen, modes and cursor
 * the earlier one left.
 */
#include "terminal/ansi_emulation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/own_settings.h"
#include "platform/keyboard.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/test_world.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

namespace quorin::terminal {
namespace {

class AnsiTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    // The base set-up resets the records, so the settings below have to follow it.
    PcWorld::SetUp();
    // Assigned in place: the driver pointer set by PcWorld still holds, and the list of sent bytes
    // starts empty.
    fake_line = test::FakeDriver();
    core::active_settings().emulation = kEmulationAnsi;
    // 3 is the colour mode here; the rendition tests switch to 7 for monochrome.
    core::config().video_mode = 3;
    emulation_state().received_attr = 0x07;
    emulation_state().echo_attr = 0x07;
    vm.clear();
    vm.set_cursor(kTopRow, 0);
  }
  void feed(const std::string& bytes) {
    // One byte per call, so every longer sequence has to be carried over from call to call. The
    // cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : bytes) display_char(static_cast<uint8_t>(c));
  }
  std::string replies() const { return std::string(fake_line.sent.begin(), fake_line.sent.end()); }
  // The cursor as the host sees it: 1-based, inside the terminal window.
  std::pair<int, int> cursor() const { return {vm.cursor_row(), vm.cursor_col() + 1}; }
  // Only the column is shifted, because the window starts at video row 1 but video column 0:
  // text(1, 80, 1) reads offset 79 of row 1.
  std::string text(int row, int col, int length) const { return vm.row_bytes(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(length)); }
};

struct Expect {
  int row, col;  // 1-based, inside the window
  std::string bytes;
};

// A row that leaves out `reply` gets an empty one, and the test then requires that nothing was
// sent to the host. Only the listed cells are compared, so a row has to name the blank cells it
// cares about as well.
struct ScreenCase {
  const char* name;
  std::string input;
  int row, col;  // where the cursor ends
  std::vector<Expect> cells;
  std::string reply;
};

using test::PrintTo;

std::vector<ScreenCase> ansi_screens_rows() {
  // Exactly one full row: the cursor stays at column 80 and the wrap is still pending, which the
  // first rows of the table build on.
  const std::string row80(80, 'x');
  // Literals are split, as in "\x1b" "7", where the next character is a hex digit that the escape
  // would otherwise swallow. Origin mode, traced: with the region 5-10, "2;3H" means row 5 + 2 - 1
  // = 6, column 3, and row 20 is held at the region's foot, 10. Tab stops, traced: with stops at 5
  // and 12 only, "a" lands on 5 and "b" on 12; once stop 5 is cleared, the next tab goes straight
  // to 12 and "c" replaces "b", leaving the cursor on 13.
  return {
      {"the last column waits to wrap", row80, 1, 80, {{1, 80, "x"}, {2, 1, " "}}},
      {"the waiting wrap happens with the next character", row80 + "y", 2, 2, {{2, 1, "y"}}},
      {"CR after column 80 stays on the row", row80 + "\rz", 1, 2, {{1, 1, "z"}, {2, 1, " "}}},
      {"a full line then CR LF leaves no blank line", row80 + "\r\nnext", 2, 5, {{2, 1, "next"}}},
      {"wrap off overwrites column 80", "\x1b[?7l" + row80 + "yz", 1, 80, {{1, 79, "xz"}, {2, 1, " "}}},
      {"wrap back on", "\x1b[?7l\x1b[?7h" + row80 + "y", 2, 2, {{2, 1, "y"}}},
      {"insert characters", "abcdef\x1b[1;3H\x1b[2@", 1, 3, {{1, 1, "ab  cdef"}}},
      {"delete characters", "abcdef\x1b[1;2H\x1b[2P", 1, 2, {{1, 1, "adef  "}}},
      {"erase characters", "abcdef\x1b[1;2H\x1b[3X", 1, 2, {{1, 1, "a   ef"}}},
      {"insert mode pushes the row right", "abc\x1b[1;2H\x1b[4hXY\x1b[4lZ", 1, 5, {{1, 1, "aXYZc"}}},
      {"insert lines inside the region", "1\r\n2\r\n3\x1b[2;3r\x1b[2;1H\x1b[L", 2, 1, {{1, 1, "1"}, {2, 1, " "}, {3, 1, "2"}, {4, 1, " "}}},
      {"delete lines inside the region", "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[1;1H\x1b[M", 1, 1, {{1, 1, "2"}, {2, 1, "3"}, {3, 1, " "}, {4, 1, "4"}}},
      {"a region's bottom past the window is its last row", "top\x1b[20;99r\x1b[24;1H\nx", 24, 2, {{1, 1, "top"}, {24, 1, "x"}}},
      {"a bare region resets it to the window", "\x1b[5;10r\x1b[r\x1b[24;1H\nx", 24, 2, {{24, 1, "x"}}},
      {"origin mode counts rows from the region top", "\x1b[5;10r\x1b[?6h\x1b[2;3Hx\x1b[20;1Hy", 10, 2, {{6, 3, "x"}, {10, 1, "y"}}},
      {"origin mode's cursor report", "\x1b[5;10r\x1b[?6h\x1b[3;4H\x1b[6n", 7, 4, {}, "\x1b[3;4R"},
      {"a cursor restored outside the region reports from the window's top",
       "\x1b[5;10r\x1b[?6h\x1b" "7\x1b[12;20r\x1b" "8\x1b[6n", 5, 1, {}, "\x1b[5;1R"},
      {"DECSC and DECRC", "\x1b[5;6H\x1b" "7\x1b[H\x1b" "8x", 5, 7, {{5, 6, "x"}}},
      {"SCOSC and SCORC", "\x1b[7;8H\x1b[s\x1b[H\x1b[uy", 7, 9, {{7, 8, "y"}}},
      {"DECALN fills the window", "ab\x1b#8", 1, 1, {{1, 1, std::string(80, 'E')}, {24, 1, std::string(80, 'E')}}},
      {"tab stops set and cleared", "\x1b[3g\x1b[1;5H\x1bH\x1b[1;12H\x1bH\r\ta\tb\x1b[1;5H\x1b[g\r\tc", 1, 13, {{1, 5, "a"}, {1, 12, "c"}}},
      {"default tab stops every eight", "\tx\x1b[2Zy", 1, 2, {{1, 9, "x"}, {1, 1, "y"}}},
      {"reverse index scrolls the region down", "top\x1b[H\x1bMnew", 1, 4, {{1, 1, "new"}, {2, 1, "top"}}},
      {"index at the foot scrolls", "\x1b[24;1Hlast\x1b" "D", 24, 5, {{23, 1, "last"}, {24, 1, "    "}}},
      {"next line", "\x1b[3;5H\x1b" "Ex", 4, 2, {{4, 1, "x"}}},
      {"line feed in newline mode returns", "\x1b[20hab\ncd\x1b[20l", 2, 3, {{2, 1, "cd"}}},
      {"DEC graphics through G0", "\x1b(0lqkx\x1b(Bq", 1, 6, {{1, 1, "\xDA\xC4\xBF\xB3q"}}},
      {"DEC graphics through SO and SI", "\x1b)0a\x0ejmn\x0fj", 1, 6, {{1, 1, "a\xD9\xC0\xC5j"}}},
      {"UK set shows the pound", "\x1b(A#\x1b(B#", 1, 3, {{1, 1, "\x9C#"}}},
      {"device attributes as a VT102", "\x1b[c\x1b[0c\x1bZ", 1, 1, {}, "\x1b[?6c\x1b[?6c\x1b[?6c"},
      {"secondary attributes get no answer", "\x1b[>c", 1, 1, {}, ""},
      {"status and cursor reports", "\x1b[12;34H\x1b[5n\x1b[6n", 12, 34, {}, "\x1b[0n\x1b[12;34R"},
      {"ED 2 clears and homes, as BBS hosts expect", "abc\x1b[5;5Hd\x1b[2J", 1, 1, {{1, 1, "   "}, {5, 5, " "}}},
      {"ED 0 and EL 1", "abcdef\r\nghijkl\x1b[1;3H\x1b[1K\x1b[2;4H\x1b[J", 2, 4, {{1, 1, "   def"}, {2, 1, "ghi   "}}},
      {"absolute column and row", "\x1b[5G\x1b[3da\x1b[10`b", 3, 11, {{3, 5, "a"}, {3, 10, "b"}}},
      {"repeat the last glyph", "-\x1b[4b", 1, 6, {{1, 1, "-----"}}},
      {"scroll up and down", "a\r\nb\x1b[S", 2, 2, {{1, 1, "b"}, {2, 1, " "}}},
      {"a control inside a sequence acts", "\x1b[2;5H\x1b[2\bC", 2, 6, {}},
      {"CAN ends a sequence", "\x1b[5\x18x", 1, 2, {{1, 1, "x"}}},
      {"unknown sequences are swallowed", "\x1b[?1;2;3$pa\x1b[12~b\x1b]0;title\x07" "c\x1bP1$qm\x1b\\d", 1, 5, {{1, 1, "abcd"}}},
      {"bracketed paste and mouse modes taken quietly", "\x1b[?2004h\x1b[?1000;1006hx\x1b[?2004l", 1, 2, {{1, 1, "x"}}},
      {"alternate screen keeps the normal one", "main\x1b[?1049h\x1b[2J\x1b[Halt\x1b[?1049l", 1, 5, {{1, 1, "main"}}},
      {"full reset", "\x1b[5;10r\x1b[1;31mab\x1b" "c" "\x1b[24;1H\nx", 24, 2, {{1, 1, "  "}, {24, 1, "x"}}},
  };
}

class AnsiScreens : public AnsiTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(AnsiScreens, SequencesDrawAndMoveAsAVt102) {
  const ScreenCase& c = GetParam();
  feed(c.input);
  EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
  // The length of the expected bytes decides how many cells are read, so trailing blanks in a row
  // are checked too.
  for (const Expect& e : c.cells) EXPECT_EQ(text(e.row, e.col, static_cast<int>(e.bytes.size())), e.bytes) << "row " << e.row;
  EXPECT_EQ(replies(), c.reply);
}

INSTANTIATE_TEST_SUITE_P(AnsiTest, AnsiScreens, ::testing::ValuesIn(ansi_screens_rows()), test::RowName());

// The attribute byte has the foreground in the low four bits (8 is bright), the background in bits
// 4-6 and blink in bit 7. PC colours swap the red and blue of the SGR numbers: 31;44, red on blue,
// is foreground 4 and background 1, so 0x14. A monochrome screen drops colours and keeps only
// bold, underline, blink, reverse and conceal.
struct AttrCase {
  const char* name;
  std::string sgr;
  uint8_t colour, mono;  // the first cell's attribute on a colour and a monochrome screen
};

// Some rows worked out: 31;42 is 0x24, and reverse swaps the halves to 0x42. Background 104 is
// bright blue, but the fourth background bit means blink, so it shows as plain blue, 0x17. Palette
// entry 226 is 16 + 5*36 + 5*6 + 0, full red and green without blue, hence yellow, 0x0E. Entry 240
// is a dark grey, and 0x08 is the nearest the PC has.
const AttrCase kAttrCases[] = {
    {"default", "", 0x07, 0x07},
    {"red on blue", "\x1b[31;44m", 0x14, 0x07},
    {"bold is bright", "\x1b[1;32m", 0x0A, 0x0F},
    {"bold after the colour too", "\x1b[33m\x1b[1m", 0x0E, 0x0F},
    {"22 ends bold", "\x1b[1;36m\x1b[22m", 0x03, 0x07},
    {"faint", "\x1b[2;96m", 0x03, 0x07},
    {"underline keeps the colour", "\x1b[4;35m", 0x05, 0x01},
    {"24 ends underline", "\x1b[4m\x1b[24m", 0x07, 0x07},
    {"blink", "\x1b[5m", 0x87, 0x87},
    {"reverse", "\x1b[7m", 0x70, 0x70},
    {"reverse of red on green", "\x1b[31;42;7m", 0x42, 0x70},
    {"27 ends reverse", "\x1b[7;27m", 0x07, 0x07},
    {"conceal", "\x1b[8;34m", 0x00, 0x00},
    {"39 and 49 go back to the terminal's colours", "\x1b[31;41m\x1b[39;49m", 0x07, 0x07},
    {"bright foreground", "\x1b[91m", 0x0C, 0x07},
    {"bright background shows dark", "\x1b[104m", 0x17, 0x07},
    {"256 colours: the first sixteen", "\x1b[38;5;9;48;5;4m", 0x1C, 0x07},
    {"256 colours: the cube", "\x1b[38;5;226m", 0x0E, 0x07},
    {"256 colours: a grey", "\x1b[38;5;240m", 0x08, 0x07},
    {"truecolour", "\x1b[38;2;255;80;80m", 0x0C, 0x07},
    {"truecolour with colons and a colour space", "\x1b[38:2::0:0:170m", 0x01, 0x07},
    {"a broken colour leaves the pen", "\x1b[32m\x1b[38;5m", 0x02, 0x07},
    {"0 resets all", "\x1b[1;5;7;31m\x1b[0m", 0x07, 0x07},
};

// Each rendition on a colour screen and on a monochrome one.
class AnsiRenditions : public AnsiTest, public ::testing::WithParamInterface<std::tuple<AttrCase, bool>> {};

TEST_P(AnsiRenditions, RenditionInThePcsColoursOrTheMonochromeAttributes) {
  const auto& [c, mono] = GetParam();
  // Has to be set before the feed, since the attribute is worked out as the sequence and the "x"
  // are handled.
  core::config().video_mode = mono ? 7 : 3;
  feed(c.sgr + "x");
  // attr_at counts columns from 0, unlike text(), so this is the window's first cell.
  EXPECT_EQ(vm.attr_at(1, 0), mono ? c.mono : c.colour) << (mono ? "monochrome" : "colour");
}

// Each of the 23 cases runs once with false and once with true, 46 tests in all.
INSTANTIATE_TEST_SUITE_P(AnsiTest, AnsiRenditions, ::testing::Combine(::testing::ValuesIn(kAttrCases), ::testing::Bool()),
                         [](const auto& row) {
                           // RowName works on a plain AttrCase row, so the first half of the pair
                           // is wrapped again as one. The suffix keeps the two runs of a case
                           // apart, as googletest demands unique names.
                           const ::testing::TestParamInfo<AttrCase> first(std::get<0>(row.param), row.index);
                           return test::RowName()(first) + (std::get<1>(row.param) ? "_monochrome" : "_colour");
                         });

TEST_F(AnsiTest, ErasesTakeTheHostsBackgroundAndTextStandsOnTheTerminalsColours) {
  emulation_state().received_attr = 0x1E;  // yellow on blue, the user's colours
  // "b" is bold, yet stays 0x1E because yellow already has the bright bit. The erase then starts
  // at the cursor, offset 2, and fills up to offset 79 with the host's red background under the
  // user's foreground: 0x4E.
  feed("a\x1b[1mb\x1b[41m\x1b[K");
  EXPECT_EQ(vm.attr_at(1, 0), 0x1E);
  EXPECT_EQ(vm.attr_at(1, 1), 0x1E);
  EXPECT_EQ(vm.attr_at(1, 2), 0x4E);
  EXPECT_EQ(vm.attr_at(1, 79), 0x4E);
}

struct TextCase {
  const char* name;
  std::string input;
  std::string shown;  // CP437 bytes from column 1
};

// Malformed input must neither vanish nor eat what follows it. In E2 94 "b" the cut sequence gives
// one "?" and the "b" is still drawn; in E2 C3 A9 the C3 ends the first character and starts the
// next, so "?" is followed by 0x82. C2 9B is the C1 form of CSI: it takes no cell, and the "b"
// after it is text, not the end of a sequence.
const TextCase kTextCases[] = {
    {"box drawing", "\xe2\x94\x8c\xe2\x94\x80\xe2\x95\x90\xe2\x95\x97", "\xDA\xC4\xCD\xBB"},
    {"heavy and rounded lines as plain ones", "\xe2\x94\x81\xe2\x95\xad\xe2\x94\x83", "\xC4\xDA\xB3"},
    {"accented letters", "\xc3\xa9\xc3\xa7\xc3\x80\xc5\x82", "\x82\x87" "Al"},
    {"block elements", "\xe2\x96\x88\xe2\x96\x91\xe2\x96\x84\xe2\x96\x82", "\xDB\xB0\xDC\xDC"},
    {"typographic quotes and dashes", "\xe2\x80\x9cok\xe2\x80\x9d \xe2\x80\x94", "\"ok\" -"},
    {"a character the PC lacks is one glyph", "a\xe4\xb8\xad" "b\xf0\x9f\x98\x80" "c", "a?b?c"},
    {"a combining mark takes no cell", "e\xcc\x81x", "ex"},
    {"a stray continuation byte", "a\x80" "b", "a?b"},
    {"a sequence cut short by ASCII", "a\xe2\x94" "b", "a?b"},
    {"a sequence cut short by another lead byte", "\xe2\xc3\xa9", "?\x82"},
    {"an overlong form", "\xc0\xaf\xe0\x80\xaf" "x", "???" "x"},
    {"a surrogate", "\xed\xa0\x80" "x", "?x"},
    {"C1 controls are not drawn", "a\xc2\x9b" "b", "ab"},
    {"a cut sequence before ESC", "\xe2\x94\x1b[1mz", "?z"},
};

class Utf8Texts : public AnsiTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Utf8Texts, Utf8IsDrawnAsTheNearestPcGlyphOneCellPerCharacter) {
  const TextCase& c = GetParam();
  set_host_charset_utf8(true);
  feed(c.input);
  EXPECT_EQ(text(1, 1, static_cast<int>(c.shown.size())), c.shown);
  // The cursor shows that nothing took a cell unseen: "e", a combining accent and "x" are four
  // bytes but two cells, so it stands in column 3.
  EXPECT_EQ(cursor().second, static_cast<int>(c.shown.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(AnsiTest, Utf8Texts, ::testing::ValuesIn(kTextCases), test::RowName());

TEST_F(AnsiTest, Cp437ArtDrawsEveryByteAsThePcsGlyph) {
  set_host_charset_utf8(false);
  // 0x9B would open a control sequence if taken as C1, and the "5" would be lost in it; here both
  // have to be drawn.
  feed("\xc9\xcd\xbb\x03\x10\x1e\xb0\x9b" "5");
  EXPECT_EQ(text(1, 1, 9), "\xc9\xcd\xbb\x03\x10\x1e\xb0\x9b" "5");
  // The common controls still act: the tab goes to column 9, the bar moves the cursor to 10, the
  // backspace returns it to 9, and the bell moves nothing.
  feed("\r\n\t|\b\x07");
  EXPECT_EQ(cursor(), std::make_pair(2, 9));
  // SGR 11, the ansi terminfo entry's line drawing, draws every control code but ESC.
  feed("\r\n\x1b[11m\x18\x19\x0d\x1b[0;10m\x18" "x");
  // 0x0D was drawn as a glyph while SGR 11 held. After SGR 10 the 0x18 is a control again and
  // takes no cell, so "x" follows in column 4.
  EXPECT_EQ(text(3, 1, 4), "\x18\x19\x0dx");
}

TEST_F(AnsiTest, AutoWrapOffKeepsTheLastColumn) {
  core::active_settings().auto_wrap = 0;
  // 86 characters: the first 80 fill the row and each later one overwrites column 80, so the last,
  // "y", is left there.
  feed(std::string(85, 'x') + "y");
  EXPECT_EQ(cursor(), std::make_pair(1, 80));
  EXPECT_EQ(text(1, 80, 1), "y");
  EXPECT_EQ(text(2, 1, 1), " ");
}

TEST_F(AnsiTest, CaptureGetsTheDrawnTextWithoutTheSequences) {
  const std::string path = ::testing::TempDir() + "quorin-ansi-capture.sav";
  // A file left by an earlier run must not mix with what this one captures.
  std::remove(path.c_str());
  ASSERT_EQ(open_capture(path.c_str(), "D"), -1);
  core::active_settings().save_file = 1;
  set_host_charset_utf8(true);
  feed("a\x1b[1;31mb\x1b[2J\x1b]0;title\x07" "c\r\n\xc3\xa9\x1b(0q\x1b(B");
  // Closed before the file is read back, so that all of the text has reached it.
  ASSERT_EQ(close_capture(), core::kStatusDone);
  std::ifstream in(path, std::ios::binary);
  const std::string captured((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The colour change, the erase and the title leave no trace. The letter and the line come out as
  // the PC's bytes, 0x82 for the UTF-8 pair C3 A9 and 0xC4 for "q" in the DEC graphics set, not as
  // the host sent them.
  EXPECT_EQ(captured, "abc\r\n\x82\xC4");
  std::remove(path.c_str());
}

TEST_F(AnsiTest, CharsetSettingReadsQuorinIniOnce) {
  EXPECT_FALSE(host_charset_utf8());
  // The answer is remembered after the first question, so without this reset the setting stored
  // next would not be seen.
  reset_host_charset();
  core::set_own_setting(kCharsetKey, "UTF-8");
  EXPECT_TRUE(host_charset_utf8());
  reset_host_charset();
  core::set_own_setting(kCharsetKey, "latin1");
  // A value that does not name UTF-8 counts as the PC's own character set.
  EXPECT_FALSE(host_charset_utf8());
  set_host_charset_utf8(true);
  // Switching the charset also writes the setting, in lower case, over the "latin1" stored above.
  EXPECT_EQ(core::own_setting_string(kCharsetKey, ""), "utf-8");
}

TEST_F(AnsiTest, HiddenCursorAndKeypadModesAreKept) {
  feed("\x1b[?25l");
  EXPECT_TRUE(vm.cursor_hidden());
  feed("\x1b[?25h\x1b[?1h\x1b=");
  EXPECT_FALSE(vm.cursor_hidden());
  // The two modes are separate bits set by separate sequences, so both have to stand together.
  EXPECT_EQ(emulation_state().keypad_modes, kCursorKeysApplication | kKeypadApplication);
  feed("\x1b[?1l\x1b>");
  EXPECT_EQ(emulation_state().keypad_modes, 0);
}

TEST_F(AnsiTest, UnknownSequencesNeverShowEmulErr) {
  std::vector<int> words;
  core::hooks().show_status_word = [&](int w) { words.push_back(w); };
  const uint64_t before = clock.monotonic_ns();
  feed("\x1b[1q\x1b[R\x1b[x\x1b[y\x1b[?9999z\x1b%G\x1b[=5c");
  EXPECT_TRUE(words.empty());
  // A pause would have moved the virtual clock, so an unchanged time proves there was none.
  EXPECT_EQ(clock.monotonic_ns(), before);
}

// The VT100 emulation keeps its pause for an unknown sequence, but a key ends it and a burst
// of them holds the stream up once a second at most.
TEST_F(AnsiTest, EmulErrPauseEndsOnAKeyAndComesOnceASecond) {
  std::vector<int> words;
  core::hooks().show_status_word = [&](int w) { words.push_back(w); };
  core::active_settings().emulation = kEmulationVt100;
  const uint64_t start = clock.monotonic_ns();
  // Only the first of the twenty shows the word and pauses; the other nineteen fall within the
  // same second and pass without either.
  for (int i = 0; i < 20; ++i) feed("\x1b[1q");
  EXPECT_EQ(words.size(), 1u);
  EXPECT_LT(clock.monotonic_ns() - start, 500'000'000u);
  clock.advance_ns(1'000'000'000);
  feed("\x1b[1q");
  EXPECT_EQ(words.size(), 2u);

  // Another second on, so that the word is due again and the unmoved clock below is owed to the
  // key, not to the once-a-second limit.
  clock.advance_ns(1'000'000'000);
  keyboard.state().push(0x1E61);  // 'a' waiting
  // Taken after the advance, so that it measures nothing but the pause.
  const uint64_t keyed = clock.monotonic_ns();
  feed("\x1b[1q");
  EXPECT_EQ(words.size(), 3u);
  EXPECT_EQ(clock.monotonic_ns(), keyed);
  EXPECT_TRUE(keyboard.key_ready());  // the key stays for the terminal
}

}  // namespace
}  // namespace quorin::terminal
