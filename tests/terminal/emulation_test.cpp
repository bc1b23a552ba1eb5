/*
 * Feeds the terminal emulation bytes as a host would send them and reads the effect from the
 * screen cells, the cursor, the bytes sent back and the status words. feed() passes each byte to
 * display_char, while keys take the opposite way through translate_key to the fake line. Parser
 * state, screen and settings persist from one feed() to the next within a test, so a test chooses
 * the emulation first and calls reset_emulation when it needs a fresh parser. The last tests send
 * long streams, to check that drawing stays inside the window and that text drawn in runs matches
 * text drawn byte by byte.
 */
#include "terminal/emulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "terminal/capture.h"

namespace quorin::terminal {
namespace {

// Rows 1 to 24 are the terminal window and row 0 lies above it, so the cursor starts at kTopRow.
// video_, line_ and clock_ are references to the world's own objects; assigning to line_ in SetUp
// therefore resets that driver in place.
class EmulationTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    line_ = test::FakeDriver();
    core::hooks().show_status_word = [this](int w) { status_words_.push_back(w); };
    video_.set_cursor(kTopRow, 0);
  }
  void use(uint8_t emulation) { core::active_settings().emulation = emulation; }
  void feed(const std::string& bytes) {
    for (char c : bytes) display_char(static_cast<uint8_t>(c));
  }
  std::string replies() const { return std::string(line_.sent.begin(), line_.sent.end()); }
  // The cursor as the host sees it: 1-based row and column inside the terminal window.
  std::pair<int, int> cursor() const { return {video_.cursor_row(), video_.cursor_col() + 1}; }

  platform::VirtualClock& clock_ = clock;
  platform::VideoMemory& video_ = vm;
  test::FakeDriver& line_ = fake_line;
  std::vector<int> status_words_;
};

// A test that runs once in each emulation of its list.
class EachEmulation : public EmulationTest, public ::testing::WithParamInterface<uint8_t> {};

// The parameter is used as the index, so the order of the names must match the numeric values of
// the emulation constants.
std::string emulation_name(const ::testing::TestParamInfo<uint8_t>& row) {
  static const char* const kNames[] = {"ASCII", "Ctrl", "VT100", "VT52", "ANSI"};
  return kNames[row.param];
}

struct CursorCase {
  const char* name;
  uint8_t emulation;
  std::string bytes;
  int row, col;  // 1-based, inside the terminal window
  std::string reply;
};

using test::PrintTo;

// An empty reply also checks that nothing is sent. VT52 coordinates are the byte minus 0x1F: 0x25
// gives row 6 and 0x30 gives column 17, while 0x1F gives 0, which counts as 1. In the row "tab
// stops", ab leaves the cursor in column 3, the tab moves it to 9 and the c to 10.
const CursorCase kCursorCases[] = {
    {"position", kEmulationVt100, "\x1b[5;10H", 5, 10, ""},
    {"home", kEmulationVt100, "\x1b[5;10H\x1b[H", 1, 1, ""},
    {"zeros count as one", kEmulationVt100, "\x1b[5;10H\x1b[0;0H", 1, 1, ""},
    {"f positions too", kEmulationVt100, "\x1b[7;3f", 7, 3, ""},
    {"cursor report", kEmulationVt100, "\x1b[3;7H\x1b[6n", 3, 7, "\x1b[3;7R"},
    {"status report", kEmulationVt100, "\x1b[5n", 1, 1, "\x1b[0n"},
    {"identify", kEmulationVt100, "\x1b[c", 1, 1, "\x1b[?1;0c"},
    {"identify by ESC Z", kEmulationVt100, "\x1bZ", 1, 1, "\x1b[?1;0c"},
    {"identify with a parameter says nothing", kEmulationVt100, "\x1b[1c", 1, 1, ""},
    {"0x9B counts as ESC", kEmulationVt100, "\x9b[4;4H", 4, 4, ""},
    {"up stops at the region top", kEmulationVt100, "\x1b[3;1H\x1b[9A", 1, 1, ""},
    {"down stops at the region bottom", kEmulationVt100, "\x1b[30B", 24, 1, ""},
    {"right stops at column 80", kEmulationVt100, "\x1b[200C", 1, 80, ""},
    {"left with 0 moves one", kEmulationVt100, "\x1b[1;5H\x1b[0D", 1, 4, ""},
    {"region sets and homes", kEmulationVt100, "\x1b[10;10H\x1b[2;20r", 2, 1, ""},
    {"region bottom not below top is ignored", kEmulationVt100, "\x1b[10;10H\x1b[5;3r", 10, 10, ""},
    {"region alone changes nothing", kEmulationVt100, "\x1b[10;10H\x1b[r", 10, 10, ""},
    {"CR inside a sequence ends it unseen", kEmulationVt100, "\x1b[1\rX", 1, 2, ""},
    {"vt52 position", kEmulationVt52, "\x1bY\x25\x30", 6, 17, ""},
    {"vt52 0x1F gives 1", kEmulationVt52, "\x1bY\x1f\x1f", 1, 1, ""},
    {"vt52 identify", kEmulationVt52, "\x1bZ", 1, 1, "\x1b/Z"},
    {"vt52 home", kEmulationVt52, "\x1bY\x25\x30\x1bH", 1, 1, ""},
    {"restore without save", kEmulationVt100, "\x1b[5;5H\x1b" "8", 1, 1, ""},
    {"save and restore", kEmulationVt100, "\x1b[5;5H\x1b" "7\x1b[H\x1b" "8", 5, 5, ""},
    {"tab stops", kEmulationAscii, "ab\tc", 1, 10, ""},
    {"tab stops at 80", kEmulationVt100, "\x1b[1;79H\t", 1, 80, ""},
    {"backspace at column 1 stays", kEmulationAscii, "\b", 1, 1, ""},
};

class CursorMoves : public EmulationTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorMoves, CursorMovesAndReplies) {
  const CursorCase& c = GetParam();
  use(c.emulation);
  feed(c.bytes);
  EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
  EXPECT_EQ(replies(), c.reply);
}

INSTANTIATE_TEST_SUITE_P(EmulationTest, CursorMoves, ::testing::ValuesIn(kCursorCases), test::RowName());

// Restoring writes a saved cell back at the saved position. With nothing saved the cursor goes
// home and the cell written is all zeros, so the A there is replaced by a NUL with attribute 0.
TEST_F(EmulationTest, RestoreWithoutSaveWritesANulCell) {
  use(kEmulationVt100);
  feed("AB\x1b" "8");
  EXPECT_EQ(video_.char_at(1, 0), 0);
  EXPECT_EQ(video_.attr_at(1, 0), 0);
}

TEST_F(EmulationTest, EraseScreenBlanksInTheEchoColourAndKeepsTheCursor) {
  use(kEmulationVt100);
  auto& s = emulation_state();
  s.echo_attr = 0x1E;
  feed("hello\r\nworld\x1b[2;3H\x1b[2J");
  EXPECT_EQ(cursor(), std::make_pair(2, 3));
  for (int r = kTopRow; r <= kBottomRow; ++r) EXPECT_EQ(video_.text_at(r, 0, 80), std::string(80, ' '));
  EXPECT_EQ(video_.attr_at(24, 79), 0x1E);
}

TEST_F(EmulationTest, EraseLineAndScreenParts) {
  use(kEmulationVt100);
  feed("abcdef\x1b[1;3H\x1b[K");
  EXPECT_EQ(video_.text_at(1, 0, 6), "ab    ");
  // Erasing includes the cursor's own cell: with the cursor in column 2, ESC [1K blanks columns 1
  // and 2, and the ESC [0J below, from column 2 of row 2, leaves only the x.
  feed("\x1b[1;2H\x1b[1K");
  EXPECT_EQ(video_.text_at(1, 0, 3), "   ");
  feed("\r\nxyz\x1b[2;2H\x1b[0J");
  EXPECT_EQ(video_.text_at(2, 0, 3), "x  ");
}

TEST_F(EmulationTest, AutoWrapOffKeepsTheLastCharacterInColumn80) {
  use(kEmulationAscii);
  core::active_settings().auto_wrap = 0;
  // 100 characters go to an 80-column row: the 80th to the 100th all land in the last cell, each
  // replacing the one before, so the Z remains.
  feed(std::string(99, 'a') + "Z");
  EXPECT_EQ(video_.char_at(1, 79), 'Z');
  EXPECT_EQ(cursor(), std::make_pair(1, 80));
  EXPECT_EQ(video_.char_at(2, 0), ' ');
}

TEST_F(EmulationTest, AutoWrapOnContinuesOnTheNextRowAndScrollsAtTheBottom) {
  use(kEmulationAscii);
  feed(std::string(81, 'w'));
  EXPECT_EQ(video_.char_at(2, 0), 'w');
  feed("\x1b");  // drawn as a glyph in ASCII, no sequence
  EXPECT_EQ(video_.char_at(2, 1), 0x1B);
  video_.set_cursor(24, 79);
  // Marks the top row so that its loss can be seen. The e in the last cell wraps at once, without
  // waiting for another character, and the scroll moves row 2 with its w up to row 1.
  video_.cells[1][0].ch = 'T';
  feed("e");
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
  EXPECT_EQ(video_.char_at(23, 79), 'e');  // scrolled up with the region
  EXPECT_EQ(video_.char_at(1, 0), 'w');    // the top row left, the next came up
}

TEST_F(EmulationTest, LineFeedAtTheRegionBottomScrollsOnlyTheRegion) {
  use(kEmulationVt100);
  feed("top\x1b[2;4r");
  // The line feed comes on row 4, the bottom of the region, so "two" is pushed out. It does not
  // change the column: after the four letters the cursor remains in column 5.
  feed("\x1b[2;1Htwo\x1b[3;1Hthree\x1b[4;1Hfour\n");
  EXPECT_EQ(video_.text_at(1, 0, 3), "top");
  EXPECT_EQ(video_.text_at(2, 0, 5), "three");
  EXPECT_EQ(video_.text_at(3, 0, 4), "four");
  EXPECT_EQ(video_.text_at(4, 0, 4), "    ");
  EXPECT_EQ(cursor(), std::make_pair(4, 5));
  feed("\x1b[2;1H\x1bM");  // reverse index at the top moves the region down
  EXPECT_EQ(video_.text_at(3, 0, 5), "three");
  EXPECT_EQ(video_.text_at(2, 0, 5), "     ");
}

TEST_F(EmulationTest, CtrlShowsControlCharactersReversedWithoutActingOnThem) {
  use(kEmulationCtrl);
  auto& s = emulation_state();
  s.received_attr = 0x17;
  // Each control is drawn as the letter 0x40 above it with the two colour nibbles swapped, 0x17 to
  // 0x71. CR and LF do not move the cursor, so four bytes leave it in column 5 of row 1.
  feed("a\r\n\x07");
  EXPECT_EQ(video_.text_at(1, 0, 4), "aMJG");
  EXPECT_EQ(video_.attr_at(1, 1), 0x71);
  EXPECT_EQ(video_.attr_at(1, 0), 0x17);
  EXPECT_EQ(cursor(), std::make_pair(1, 5));
}

TEST_F(EmulationTest, FormFeedClearsOnlyInAscii) {
  use(kEmulationAscii);
  feed("junk\x1b[3;3H\x0c");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(video_.text_at(1, 0, 4), "    ");
  reset_emulation();
  use(kEmulationVt100);
  video_.set_cursor(1, 0);
  feed("\x0c");
  EXPECT_EQ(video_.char_at(1, 0), 0x0C);
}

TEST_F(EmulationTest, AttributesShowOnlyOnMonochrome) {
  use(kEmulationVt100);
  feed("\x1b[1;7mA");
  EXPECT_EQ(video_.attr_at(1, 0), 7);  // colour: received text keeps its colour
  core::config().video_mode = 7;
  reset_emulation();
  video_.set_cursor(1, 0);
  // Reverse gives 0x70 and bold adds 0x08, hence 0x78; 0;4 starts over with underline as 0x01, and
  // blink then adds 0x80 for 0x81. ESC [m returns to 0x07, and the E stands in column 5 because of
  // the space before it.
  feed("\x1b[1;7mB\x1b[0;4mC\x1b[5mD\x1b[m E");
  EXPECT_EQ(video_.attr_at(1, 0), 0x78);
  EXPECT_EQ(video_.attr_at(1, 1), 0x01);
  EXPECT_EQ(video_.attr_at(1, 2), 0x81);
  EXPECT_EQ(video_.attr_at(1, 4), 0x07);
}

TEST_F(EmulationTest, UnsupportedSequenceShowsEmulErr) {
  use(kEmulationVt100);
  feed("\x1b[1q");
  EXPECT_EQ(status_words_, std::vector<int>{9});
  EXPECT_GE(clock_.now().ticks, 7u);  // a pause of 3 units
  feed("\x1b(B\x1b#8");               // known framings with no row: ignored quietly
  EXPECT_EQ(status_words_.size(), 1u);
}

TEST_F(EmulationTest, ModeChangesSwitchTheEmulation) {
  use(kEmulationVt100);
  feed("\x1b[?2l");
  EXPECT_EQ(core::active_settings().emulation, kEmulationVt52);
  feed("\x1b<");
  EXPECT_EQ(core::active_settings().emulation, kEmulationVt100);
}

TEST_F(EmulationTest, KeypadEchoWritesTheDigit) {
  use(kEmulationVt100);
  feed("\x1bOu\x1bOn\x1bOA");
  EXPECT_EQ(video_.text_at(1, 0, 3), "5. ");
}

struct KeyCase {
  const char* name;
  uint8_t emulation;
  std::string setup;  // bytes from the host first
  // Scan code in the high byte and character in the low one, as the PC BIOS returns a key; a low
  // byte of 0 marks a key without a character.
  uint16_t raw;
  std::string sent;   // empty: not translated
};

// The keypad rows depend on the mode set by the host: 0x4C35 is left alone as a plain 5 until ESC
// = arrives, and after that the same key sends ESC O u.
const KeyCase kKeyCases[] = {
    {"up", kEmulationVt100, "", 0x4800, "\x1b[A"},
    {"up in cursor-key application mode", kEmulationVt100, "\x1b[?1h", 0x4800, "\x1bOA"},
    {"up after cursor keys reset", kEmulationVt100, "\x1b[?1h\x1b[?1l", 0x4800, "\x1b[A"},
    {"left", kEmulationVt100, "", 0x4B00, "\x1b[D"},
    {"F1", kEmulationVt100, "", 0x3B00, "\x1bOP"},
    {"F4", kEmulationVt100, "", 0x3E00, "\x1bOS"},
    {"home", kEmulationVt100, "", 0x4700, "\x1b[H"},
    {"del", kEmulationVt100, "", 0x5300, "\x7f"},
    {"keypad 5 numeric", kEmulationVt100, "", 0x4C35, ""},
    {"keypad 5 application", kEmulationVt100, "\x1b=", 0x4C35, "\x1bOu"},
    {"keypad 5 back to numeric", kEmulationVt100, "\x1b=\x1b>", 0x4C35, ""},
    {"keypad minus application", kEmulationVt100, "\x1b=", 0x4A2D, "\x1bOm"},
    {"keypad point application", kEmulationVt100, "\x1b=", 0x532E, "\x1bOn"},
    {"keypad plus application", kEmulationVt100, "\x1b=", 0x4E2B, "\x1bOM"},
    {"vt52 up", kEmulationVt52, "", 0x4800, "\x1b" "A"},
    {"vt52 F2", kEmulationVt52, "", 0x3C00, "\x1bQ"},
    {"vt52 keypad 0", kEmulationVt52, "\x1b=", 0x5230, "\x1b?p"},
    {"an ordinary key", kEmulationVt100, "", 0x1E61, ""},
};

class KeyTranslations : public EmulationTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTranslations, TranslateKey) {
  const KeyCase& c = GetParam();
  use(c.emulation);
  feed(c.setup);
  line_.sent.clear();
  // A key with a character is passed as that character, any other as its negative scan code:
  // 0x4C35 becomes 0x35 and 0x4800 becomes -0x48.
  const int16_t key = static_cast<int16_t>(c.raw & 0xFF ? c.raw & 0xFF : -(c.raw >> 8));
  const int16_t result = translate_key(key, c.raw);
  EXPECT_EQ(replies(), c.sent);
  // 0 tells the caller that the key went out as a sequence; an untranslated key comes back
  // unchanged.
  EXPECT_EQ(result, c.sent.empty() ? key : 0);
}

INSTANTIATE_TEST_SUITE_P(EmulationTest, KeyTranslations, ::testing::ValuesIn(kKeyCases), test::RowName());

TEST_F(EmulationTest, TranslatedKeysEchoLocally) {
  use(kEmulationVt100);
  core::active_settings().local_echo = 1;
  video_.set_cursor(5, 5);
  // With local echo the key also acts on this screen: Up moves from row 5 to 4 and keeps the
  // 0-based column 5, which cursor() reports as 6. The keypad 7 is then drawn in that cell.
  translate_key(-0x48, 0x4800);
  EXPECT_EQ(cursor(), std::make_pair(4, 6));
  feed("\x1b=");
  translate_key('7', 0x4737);
  EXPECT_EQ(video_.char_at(4, 5), '7');
}

struct ShiftRow {
  const char* name;
  uint8_t emulation;
  const char* row;  // as text_at shows it
  // Counts cells and not bytes: ☼ and ♫ take several bytes each in UTF-8, so the length of the row
  // text would give a wrong cursor column.
  int columns;
};

const ShiftRow kShiftRows[] = {{"VT100", kEmulationVt100, "AB1C", 4}, {"VT52", kEmulationVt52, "AB1C", 4},
                               {"ASCII", kEmulationAscii, "A☼B♫1C", 6}, {"Ctrl", kEmulationCtrl, "AOBN1C", 6}};

class ShiftOutIn : public EmulationTest, public ::testing::WithParamInterface<ShiftRow> {};

TEST_P(ShiftOutIn, ShiftOutAndShiftInAreNeverShownByAVtTerminal) {
  const ShiftRow& c = GetParam();
  use(c.emulation);
  // As the vt100 terminal description resets attributes: ESC [ m, then SI.
  feed(std::string("A\x0f" "B\x0e") + (c.emulation == kEmulationVt100 ? "\x1b[m\x0f" : "") + "1C");
  EXPECT_EQ(video_.text_at(1, 0, c.columns + 1), std::string(c.row) + " ");
  EXPECT_EQ(cursor(), std::make_pair(1, c.columns + 1));
}

INSTANTIATE_TEST_SUITE_P(EmulationTest, ShiftOutIn, ::testing::ValuesIn(kShiftRows), test::RowName());

class BelEmulations : public EachEmulation {};

TEST_P(BelEmulations, BelRingsAtOnceInEveryEmulationButCtrlAndNeverWaits) {
  const uint8_t emulation = GetParam();
  use(emulation);
  const uint64_t bells = speaker.bells();
  core::active_settings().bell = 0;
  feed("\a");
  EXPECT_EQ(speaker.bells(), bells);
  core::active_settings().bell = 1;
  clock_.advance_ns(platform::Speaker::kBellSoundsMs * 1'000'000);
  const uint64_t start = clock_.monotonic_ns();
  // The 500 bells arrive at one instant of the virtual clock and count as a single ring outside
  // Ctrl; the x then lands in column 1, so they neither moved the cursor nor held up the text.
  feed(std::string(500, '\a') + "x");
  EXPECT_EQ(clock_.monotonic_ns(), start);
  if (emulation == kEmulationCtrl) {
    EXPECT_EQ(speaker.bells(), bells);
    EXPECT_EQ(video_.char_at(1, 0), 'G');
  } else {
    EXPECT_EQ(speaker.bells() - bells, 1u);
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
  }
}

INSTANTIATE_TEST_SUITE_P(EmulationTest, BelEmulations,
                         ::testing::Values(kEmulationAscii, kEmulationVt100, kEmulationVt52, kEmulationCtrl),
                         emulation_name);

struct NoiseCase {
  const char* name;
  uint8_t emulation;
  std::string bytes;  // then "X"
  int row, col;       // where the X lands
};

std::vector<NoiseCase> noise_sequences_rows() {
  std::string many_parameters = "\x1b[";
  for (int i = 0; i < 200; ++i) many_parameters += "1;";
  many_parameters += "m";
  // The X shows where the sequence left the cursor. The huge row and column are clamped to 24 and
  // 80; the X drawn there wraps and scrolls, so it is found in row 23. A parameter byte with the
  // top bit set counts without it: 0xB2 is read as the digit 2, and in VT52 0xA5 is 0x25, row 6.
  return {
      {"200 parameters", kEmulationVt100, many_parameters, 1, 1},
      {"a field of 100 digits", kEmulationVt100, "\x1b[" + std::string(100, '9') + "C", 1, 1},
      // The X at the last cell wraps, scrolling the window up.
      {"huge parameters clamp to the window", kEmulationVt100, "\x1b[99999999999;99999999999H", 23, 80},
      {"nine parameters keep the first", kEmulationVt100, "\x1b[3;4;5;6;7;8;9;10;11H", 3, 4},
      {"ESC # 8", kEmulationVt100, "\x1b#8", 1, 1},
      {"ESC ( B and ESC ) 0", kEmulationVt100, "\x1b(B\x1b)0", 1, 1},
      {"ESC restarts an open sequence", kEmulationVt100, "\x1b[12;\x1b[3;4H", 3, 4},
      {"C1 CSI restarts it too", kEmulationVt100, "\x1b[12\x9b[5;6H", 5, 6},
      {"C1 bytes inside a sequence count in 7 bits", kEmulationVt100, "\x1b[\xb2;\xb3H", 2, 3},
      {"VT52 position with C1 bytes", kEmulationVt52, "\x1bY\xa5\xb0", 6, 17},
      {"VT52 position beyond the window", kEmulationVt52, "\x1bY\x7f\x7f", 23, 80},
  };
}

class NoiseSequences : public EmulationTest, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoiseSequences, MalformedSequencesAreSwallowedWhole) {
  const NoiseCase& c = GetParam();
  video_.clear();
  use(c.emulation);
  feed(c.bytes + "X");
  EXPECT_EQ(video_.char_at(c.row, c.col - 1), 'X');
  // A sequence left open would swallow the start of whatever the host sends next.
  EXPECT_FALSE(emulation_state().in_sequence);
  int drawn = 0;
  for (int r = kTopRow; r <= kBottomRow; ++r) {
    for (int col = 0; col <= kLastColumn; ++col) drawn += video_.char_at(r, col) != ' ';
  }
  EXPECT_EQ(drawn, 1);  // nothing of the sequence shows
}

INSTANTIATE_TEST_SUITE_P(EmulationTest, NoiseSequences, ::testing::ValuesIn(noise_sequences_rows()), test::RowName());

class CursorOutsideEmulations : public EachEmulation {};

// A dialog hides the cursor at row 24, column 80; the status line is row 0.
TEST_P(CursorOutsideEmulations, CursorLeftOutsideTheWindowDrawsInsideIt) {
  const uint8_t emulation = GetParam();
  use(emulation);
  // Column 80 is one past the last 0-based column, so the emulation has to bring the cursor back
  // inside before it writes a cell.
  video_.set_cursor(24, 80);
  feed("X");
  EXPECT_EQ(video_.char_at(23, 79), 'X');  // drawn in the last cell, then wrapped and scrolled
  video_.set_cursor(0, 5);
  feed("\x1b" "7Y");  // VT100 saves the cell under the cursor
  EXPECT_EQ(video_.char_at(0, 5), ' ');
  EXPECT_GE(video_.cursor_row(), kTopRow);
}

INSTANTIATE_TEST_SUITE_P(EmulationTest, CursorOutsideEmulations,
                         ::testing::Values(kEmulationAscii, kEmulationCtrl, kEmulationVt100, kEmulationVt52),
                         emulation_name);

TEST_F(EmulationTest, AnyByteStreamStaysInsideTheWindow) {
  // Line noise of every kind, weighted towards the bytes that frame sequences (ESC and CSI,
  // digits and semicolons, C1 bytes, ESC Y, # and parentheses) and with the cursor sometimes
  // left hidden by a dialog: nothing crashes and row 0 (the menu bar) is never touched.
  for (int c = 0; c < 80; ++c) video_.cells[0][c] = platform::Cell{'#', 0x70};
  constexpr uint8_t kFraming[] = {0x1B, 0x9B, '[', '[', '0', '9', ';', ';', '?', 'Y', '#', '(', ')',
                                  'H',  'r',  'm', 'J', 'K', '7', '8', 0x07, 0x0E, 0x0F, 0x85, 0x8D};
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The generator
  // runs on from one emulation to the next, and each gets a different stretch of its output.
  uint32_t seed = 12345;
  for (uint8_t emulation : {kEmulationAscii, kEmulationCtrl, kEmulationVt100, kEmulationVt52}) {
    use(emulation);
    core::active_settings().bell = 1;
    // SGR takes effect only on a monochrome screen.
    core::config().video_mode = emulation == kEmulationVt52 ? 7 : 3;
    for (int i = 0; i < 200000; ++i) {
      seed = seed * 1103515245 + 12345;
      uint8_t b = static_cast<uint8_t>(seed >> 16);
      // About one byte in three is taken from the framing list; with evenly spread bytes an ESC
      // would come only once in 256, and few sequences would ever be completed.
      if ((seed >> 8) % 3 == 0) b = kFraming[(seed >> 24) % std::size(kFraming)];
      if ((seed >> 4) % 4099 == 0) video_.set_cursor(24, 80);
      display_char(b);
      if (b == 0) continue;  // a NUL does nothing, not even bring back a hidden cursor
      ASSERT_GE(video_.cursor_row(), kTopRow);
      ASSERT_LE(video_.cursor_row(), kBottomRow);
      ASSERT_LE(video_.cursor_col(), kLastColumn);
    }
  }
  for (int c = 0; c < 80; ++c) EXPECT_EQ(video_.char_at(0, c), '#');
}

// How a run draws: the emulation, a monochrome screen, auto wrap.
struct DrawMode {
  uint8_t emulation;
  bool monochrome, wrap;
};

// One run in a world of its own, so that runs compared with each other start alike.
class DrawRun : public EmulationTest {
 public:
  // GoogleTest calls SetUp and TearDown only for the tests it runs itself, so an object made by
  // hand has to do it in its constructor and destructor.
  DrawRun() { SetUp(); }
  ~DrawRun() override { TearDown(); }

  // What `bytes` left on the line, the screen and in the capture, drawn byte by byte (`piece` 0)
  // or in runs of `piece` bytes.
  std::vector<uint8_t> seen(const DrawMode& m, const std::vector<uint8_t>& bytes, size_t piece) {
    use(m.emulation);
    core::config().video_mode = m.monochrome ? 7 : 3;
    core::active_settings().auto_wrap = m.wrap ? 1 : 0;
    const test::TempFolder folder("quorin-draw");
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which does not
    // compile in a function that returns a vector.
    EXPECT_EQ(open_capture((folder / "draw.cap").c_str(), "D"), -1);
    if (piece == 0) {
      for (uint8_t b : bytes) display_char(b);
    } else {
      for (size_t at = 0; at < bytes.size(); at += piece)
        display_text(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    std::vector<uint8_t> out = line_.sent;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        out.push_back(video_.char_at(r, c));
        out.push_back(video_.attr_at(r, c));
      }
    }
    out.push_back(static_cast<uint8_t>(video_.cursor_row()));
    out.push_back(static_cast<uint8_t>(video_.cursor_col()));
    const CaptureState& cs = capture_state();
    // Takes the capture from memory, from the start of the ring to its write position. That is the
    // whole capture only while the ring has not wrapped, so the stream must stay shorter than the
    // ring.
    out.insert(out.end(), cs.ring.get(), cs.ring.get() + cs.write);
    // Drops the capture while the folder with its file still exists, and lets the next run open
    // one of its own.
    reset_capture();
    return out;
  }

 private:
  void TestBody() override {}
};

// A run of bytes is drawn, answered and captured exactly as the same bytes one at a time.
TEST_F(EmulationTest, TextInRunsDrawsAsByteByByte) {
  std::string stream;
  for (int i = 0; i < 30; ++i) {
    stream += "A long line of text " + std::to_string(i) + " that runs past the last column of the window, then more\r\n";
    stream += "\x1b[1;7mbold\x1b[m\x1b[6n\x1b[3;70Hwrapping here at the edge\x1bY" "!+\tTab\x08\x0c\x1b[2A";
    // Line drawing, insert mode, a UTF-8 letter and a wrap at the foot of a scrolling region.
    stream += "\x1b(0lqqk\x1b(B \x1b[4hin\x1b[4l caf\xc3\xa9 \x1b[5;8r\x1b[8;75Hwrapping at the region's foot\x1b[r";
  }
  const std::vector<uint8_t> bytes(stream.begin(), stream.end());
  const DrawMode modes[] = {{kEmulationAscii, false, true}, {kEmulationCtrl, false, true}, {kEmulationVt100, false, true},
                            {kEmulationVt100, true, true},  {kEmulationVt100, false, false}, {kEmulationVt52, false, true},
                            {kEmulationAnsi, false, true},  {kEmulationAnsi, false, false}, {kEmulationAnsi, true, true}};
  for (const DrawMode& m : modes) {
    SCOPED_TRACE(std::to_string(m.emulation) + (m.monochrome ? " mono" : "") + (m.wrap ? "" : " no wrap"));
    // The temporary is destroyed at the end of the statement, so one world is torn down before the
    // next is set up.
    const std::vector<uint8_t> one_by_one = DrawRun().seen(m, bytes, 0);
    // Runs of 5 bytes cut sequences in the middle, 79 and 80 fall around the width of a row, and
    // 4096 spans many rows, so sequences and wraps have to carry over from one call to the next.
    for (const size_t piece : {1u, 5u, 79u, 80u, 4096u}) EXPECT_EQ(DrawRun().seen(m, bytes, piece), one_by_one) << piece;
  }
}

}  // namespace
}  // namespace quorin::terminal
