/*
 * Checks the window layer by comparing the simulated video memory, cell by cell, with what each
 * call should leave there. A window record starts as a frame; opening it clips the frame to the
 * screen, draws the border and shrinks the record to the text area, and closing it brings the
 * clipped frame back. Text, scrolling, recolouring and saving then work on that rectangle and on
 * the cursor kept in the record. Fatal errors leave through the end_program hook, which the
 * fixture turns into an exception. Many tests refill the screen after opening a window, so that
 * untouched cells can be told from written ones.
 */
#include "screen/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "core/hooks.h"
#include "platform/clock.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "support/param_names.h"
#include "support/test_world.h"

namespace quorin::screen {
namespace {

using platform::VideoMemory;

// c0 15, c1 1, c2 7, c3 2: the normal theme is 0x17 with a 0x1F border, 0x27/0x2F for the
// terminal window, the reverse theme 0x71 with a 0x7F border.
constexpr uint8_t kColours[core::kColorCount] = {15, 1, 7, 2, 7, 7, 0, 0, 7};

// Carries the exit code out of the end_program hook. Throwing unwinds out of the window call, so
// the code after the failing point does not run and the test can go on to look at the screen.
struct LayerStop {
  int code;
};

class WindowTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the colours and the hook are laid over an initialised world.
    PcWorld::SetUp();
    std::memcpy(core::config().colors, kColours, sizeof kColours);
    core::hooks().end_program = [](int code) { throw LayerStop{code}; };
  }

  // A window without border or margins, so its text area is exactly the given rectangle.
  static void define_plain(Window& w, int top, int left, int height, int width, uint8_t attr = 0x1E) {
    window_define_size(w, top, left, height, width, &box_none);
    // Defining a window gives it a margin of one column on each side, so the margins are cleared
    // after that call.
    w.margin_left = 0;
    w.margin_right = 0;
    w.attr = attr;
  }

  void fill_screen(char ch) {
    for (auto& row : vm.cells)
      for (auto& c : row) c = platform::Cell{static_cast<uint8_t>(ch), 0x07};
  }
  // Every cell different, to catch a cell restored in the wrong place.
  void fill_pattern() {
    for (int r = 0; r < platform::kScreenRows; ++r)
      for (int c = 0; c < platform::kScreenCols; ++c)
        vm.cells[r][c] = platform::Cell{static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r + c)};
  }
  std::vector<platform::Cell> snapshot() const { return {&vm.cells[0][0], &vm.cells[0][0] + 25 * 80}; }

};

// --- opening, borders, themes ---

TEST_F(WindowTest, OpenClampsAFramePartlyOffTheScreen) {
  fill_screen('.');
  Window w;
  // The arguments are top, bottom, left and right. Rows 20 to 30 and columns 70 to 85 are cut to
  // 20 to 24 and 70 to 79; the border then takes one cell on each side and the margins one more
  // column, which leaves rows 21 to 23 and columns 72 to 77.
  window_define(w, 20, 30, 70, 85, &box_double);
  window_open(w);
  EXPECT_EQ(vm.text_at(20, 70, 10), "╔════════╗");
  EXPECT_EQ(vm.text_at(23, 70, 10), "║        ║");
  EXPECT_EQ(vm.text_at(24, 70, 10), "╚════════╝");
  EXPECT_EQ(vm.text_at(19, 70, 10), "..........");
  EXPECT_EQ(vm.text_at(20, 69, 1), ".");
  EXPECT_EQ(w.top, 21);
  EXPECT_EQ(w.bottom, 23);
  EXPECT_EQ(w.left, 72);
  EXPECT_EQ(w.right, 77);
  window_close(w);
  // Closing gives back the clipped frame; the 30 and 85 first asked for are not kept.
  EXPECT_EQ(w.right, 79);
  EXPECT_EQ(w.bottom, 24);
  EXPECT_EQ(w.left, 70);
  EXPECT_EQ(w.top, 20);
}

TEST_F(WindowTest, BorderIsDrawnAroundATextAreaInsideTheMargins) {
  Window w;
  // Here the arguments are top, left, height and width. The frame covers rows 2 to 5 and columns
  // 10 to 15, so the text area is two rows by two columns.
  window_define_size(w, 2, 10, 4, 6, &box_single);
  window_open(w);
  EXPECT_EQ(vm.text_at(2, 10, 6), "┌────┐");
  EXPECT_EQ(vm.text_at(3, 10, 6), "│    │");
  EXPECT_EQ(vm.text_at(4, 10, 6), "│    │");
  EXPECT_EQ(vm.text_at(5, 10, 6), "└────┘");
  EXPECT_EQ(w.top, 3);
  EXPECT_EQ(w.bottom, 4);
  EXPECT_EQ(w.left, 12);
  EXPECT_EQ(w.right, 13);
  EXPECT_EQ(w.cursor_row, 0);
  EXPECT_EQ(w.cursor_col, 0);
}

TEST_F(WindowTest, StyleNoneDrawsNoBorderAndShrinksOnlyByTheMargins) {
  fill_screen('.');
  Window w;
  window_define(w, 5, 7, 10, 20, &box_none);
  window_open(w);
  EXPECT_EQ(w.top, 5);
  EXPECT_EQ(w.bottom, 7);
  EXPECT_EQ(w.left, 11);
  EXPECT_EQ(w.right, 19);
  // Opening blanks the whole frame, margin columns 10 and 20 included, although text starts at
  // column 11.
  EXPECT_EQ(vm.text_at(5, 10, 11), std::string(11, ' '));
  EXPECT_EQ(vm.text_at(5, 9, 1), ".");
  EXPECT_EQ(vm.text_at(5, 21, 1), ".");
}

TEST_F(WindowTest, ThemesReplaceTheRequestedAttributeAndTheBorderAttribute) {
  struct Case {
    const char* name;
    VideoMode mode;
    uint8_t request;
    bool terminal;
    uint8_t text;
    uint8_t border;
  };
  // A requested 0x07 selects the normal theme and 0x70 the reverse one. Another value, such as
  // 0x4E, is kept as it is and gets the plain 0x07 border.
  const Case cases[] = {
      {"normal", VideoMode::Colour, 0x07, false, 0x17, 0x1F},
      {"normal terminal window", VideoMode::Colour, 0x07, true, 0x27, 0x2F},
      {"reverse", VideoMode::Colour, 0x70, false, 0x71, 0x7F},
      {"reverse monochrome", VideoMode::Monochrome, 0x70, false, 0x71, 0x70},
      {"own attribute", VideoMode::Colour, 0x4E, false, 0x4E, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm.set_mode(c.mode);
    Window w;
    window_define_size(w, 3, 3, 5, 10, &box_double);
    w.attr = c.request;
    // The window must be registered before it is opened, because opening is when the theme is
    // chosen.
    register_terminal_window(c.terminal ? &w : nullptr);
    window_open(w);
    EXPECT_EQ(w.attr, c.text);
    EXPECT_EQ(border_attribute(w), c.border);
    EXPECT_EQ(vm.attr_at(3, 3), c.border);
    EXPECT_EQ(vm.attr_at(7, 12), c.border);
    EXPECT_EQ(vm.attr_at(5, 6), c.text);
    // w ends with this pass, so the registration must not outlive it.
    register_terminal_window(nullptr);
  }
}

TEST_F(WindowTest, ReopeningAnOpenWindowStartsAgainFromItsFrame) {
  Window w;
  window_define(w, 2, 8, 10, 30, &box_double);
  window_open(w);
  // If the second open started from the text area, it would shrink the window again and top would
  // be 4, not 3.
  window_open(w);
  EXPECT_EQ(w.top, 3);
  EXPECT_EQ(w.left, 12);
  EXPECT_EQ(w.right, 28);
  EXPECT_EQ(w.bottom, 7);
}

TEST_F(WindowTest, CloseClearsTheFrameInTheClearAttributeAndKeepsTheWindowAttribute) {
  set_clear_background(0x0B);  // only the low three bits count
  Window w;
  window_define(w, 2, 4, 10, 20, &box_double);
  window_open(w);
  window_set_cursor(1, 3, w);
  window_close(w);
  EXPECT_EQ(vm.text_at(2, 10, 11), std::string(11, ' '));
  // 0x0B keeps its low three bits, 3, which go into the background half of the attribute and give
  // 0x30. The window's own 0x17 is not used for clearing and stays in the record.
  EXPECT_EQ(vm.attr_at(2, 10), 0x30);
  EXPECT_EQ(vm.attr_at(4, 20), 0x30);
  EXPECT_EQ(w.attr, 0x17);
  EXPECT_EQ(w.cursor_row, 0);
  EXPECT_EQ(w.cursor_col, 0);
  EXPECT_FALSE(w.is_open);
}

TEST_F(WindowTest, PlainOpenUsesAttributesAsTheyAreAndRefusesAWindowWithNoTextArea) {
  Window w;
  window_define_size(w, 2, 2, 4, 10, &box_double);
  w.attr = 0x07;
  EXPECT_EQ(window_open_plain(w), 1);
  EXPECT_EQ(w.attr, 0x07);
  EXPECT_EQ(vm.attr_at(2, 2), 0x07);
  EXPECT_EQ(vm.text_at(2, 2, 1), "╔");

  Window narrow;
  window_define_size(narrow, 10, 10, 5, 4, &box_double);  // 4 - 2 margins - 2 border = 0 columns
  // A marker on the corner where the border would start: a refused open must write nothing.
  vm.cells[10][10].ch = 'x';
  EXPECT_EQ(window_open_plain(narrow), 0);
  EXPECT_FALSE(narrow.is_open);
  EXPECT_EQ(vm.char_at(10, 10), 'x');

  Window flat;
  // Two rows of border leave no row for text, so height is refused just as width is.
  window_define_size(flat, 12, 10, 2, 20, &box_double);
  EXPECT_EQ(window_open_plain(flat), 0);
}

// --- text ---

TEST_F(WindowTest, EveryWriteBlanksTheRestOfItsRowAndNothingBeyondTheArea) {
  Window w;
  define_plain(w, 5, 10, 2, 20);
  window_open(w);
  // The screen is filled after the open, so each blank found below was written by window_puts
  // itself.
  fill_screen('x');
  EXPECT_EQ(window_puts("AB", w), nullptr);
  EXPECT_EQ(vm.text_at(5, 10, 20), "AB" + std::string(18, ' '));
  EXPECT_EQ(vm.attr_at(5, 29), 0x1E);
  EXPECT_EQ(vm.text_at(5, 9, 1), "x");
  EXPECT_EQ(vm.text_at(5, 30, 1), "x");
  EXPECT_EQ(vm.text_at(6, 10, 20), std::string(20, 'x'));
  EXPECT_EQ(w.cursor_col, 2);
}

TEST_F(WindowTest, SegmentsBreakAtTheWidthWithOrWithoutWordWrap) {
  struct Case {
    const char* name;
    bool wrap;
    const char* text;
    const char* row0;
    const char* row1;
  };
  // With wrapping on, a row is cut after its last blank: seven columns of HELLO WORLD hold HELLO
  // W, so W moves down. Without a blank it is cut at the width. Blanks that fall on the break are
  // dropped, so HI starts in the first column.
  const Case cases[] = {
      {"two words", true, "HELLO WORLD", "HELLO  ", "WORLD  "},
      {"no space", true, "ABCDEFGHIJ", "ABCDEFG", "HIJ    "},
      {"wrap off", false, "HELLO WORLD", "HELLO W", "ORLD   "},
      {"spaces at the break", true, "ABCDEFG   HI", "ABCDEFG", "HI     "},
      {"newline", true, "AB\nCD", "AB     ", "CD     "},
      {"cut after the last space", true, "A BC DEFG", "A BC   ", "DEFG   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    define_plain(w, 1, 0, 3, 7);
    w.word_wrap = c.wrap;
    window_open(w);
    EXPECT_EQ(window_puts(c.text, w), nullptr);
    EXPECT_EQ(vm.text_at(1, 0, 7), c.row0);
    EXPECT_EQ(vm.text_at(2, 0, 7), c.row1);
  }
}

TEST_F(WindowTest, PutsBelowTheLastRowScrollsOnceAndReturnsWhatDidNotFit) {
  Window w;
  define_plain(w, 0, 0, 3, 10);
  window_open(w);
  window_puts("one\ntwo\nthree\n", w);
  // The last newline leaves the cursor one row below the area without scrolling. The scroll comes
  // with the next write, so a text ending in a newline does not lose its top row early.
  ASSERT_EQ(w.cursor_row, 3);
  EXPECT_EQ(window_puts("four", w), nullptr);
  EXPECT_EQ(vm.text_at(0, 0, 5), "two  ");
  EXPECT_EQ(vm.text_at(1, 0, 5), "three");
  EXPECT_EQ(vm.text_at(2, 0, 5), "four ");

  window_set_cursor(2, 0, w);
  const char* text = "AAAAAAAAAA BBBB";
  // The ten As fill the last row. A further scroll would be needed for the rest, so the call
  // returns a pointer to BBBB inside the caller's text, and row 1 still shows three.
  const char* rest = window_puts(text, w);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "BBBB");
  EXPECT_EQ(vm.text_at(1, 0, 5), "three");

  window_set_cursor(2, 0, w);
  // The same text through this call is written to the end, scrolling once more for BBBB.
  window_puts_all(text, w);
  EXPECT_EQ(vm.text_at(1, 0, 10), "AAAAAAAAAA");
  EXPECT_EQ(vm.text_at(2, 0, 10), "BBBB      ");

  // With no scroll lines allowed, a cursor below the area leaves no place to write, and the whole
  // text comes back.
  w.scroll_lines = 0;
  window_set_cursor(3, 0, w);
  EXPECT_STREQ(window_puts("x", w), "x");
}

TEST_F(WindowTest, CellCopiesStopAtTheEndOfTheRow) {
  Window w;
  define_plain(w, 4, 4, 2, 3);
  window_open(w);
  window_set_cursor(1, 1, w);
  // From column 1 of a three-column row just two of the 50 copies fit. The cursor stays where it
  // was, and a negative count is refused with -1.
  EXPECT_EQ(window_put_cell('c', 50, w), 1);
  EXPECT_EQ(vm.text_at(4, 4, 3), "   ");
  EXPECT_EQ(vm.text_at(5, 4, 4), " cc ");
  EXPECT_EQ(w.cursor_col, 1);
  EXPECT_EQ(window_put_cell('c', -1, w), -1);
}

TEST_F(WindowTest, WritesIntoAClosedFrameOffTheScreenAreClipped) {
  fill_screen('.');
  Window w;
  define_plain(w, 23, 75, 8, 16);  // rows 23..30, columns 75..90, never opened
  w.word_wrap = 0;
  // The record is 16 columns wide, so the text breaks after F even though five columns are
  // visible. The second row gets 0123 and one visible blank.
  window_puts_all("0123456789ABCDEF0123", w);
  EXPECT_EQ(vm.text_at(23, 75, 5), "01234");
  EXPECT_EQ(vm.text_at(24, 75, 5), "0123 ");
  EXPECT_EQ(vm.text_at(23, 74, 1), ".");
  EXPECT_EQ(window_put_cell('#', 200, w), 1);
  mv_rws(1, kScrollUp, w);
  window_recolour(0x70, 0, kAreaWindow, w);

  Window away;
  // No cell of this window is on the screen. Each call must still return normally, and saving and
  // restoring report 0 with nothing to copy.
  define_plain(away, 40, 90, 3, 5);
  const auto before = snapshot();
  window_puts_all("text", away);
  window_put_cell('#', 10, away);
  mv_rws(1, kScrollDown, away);
  window_recolour(0x70, 0, kAreaWindow, away);
  EXPECT_EQ(window_save(away), 0);
  EXPECT_EQ(window_restore(away), 0);
  EXPECT_EQ(snapshot(), before);
}

// --- scrolling ---

TEST_F(WindowTest, ScrollingMovesRowsAndTheCursorAndClearsOnZeroOrAFullCount) {
  struct Case {
    const char* name;
    int count;
    int direction;
    const char* rows;  // first character of each of the four rows
    int cursor_row;
  };
  // The cursor starts on row 2 and moves with the text. Going up it stops at row 0; going down it
  // may reach 4, one below the last row, which is where a finished last line leaves it. A count of
  // zero clears the area but leaves the cursor alone.
  const Case cases[] = {
      {"up 1", 1, kScrollUp, "BCD ", 1},
      {"down 1", 1, kScrollDown, " ABC", 3},
      {"up 2", 2, kScrollUp, "CD  ", 0},
      {"zero clears", 0, kScrollUp, "    ", 2},
      {"all rows up", 4, kScrollUp, "    ", 0},
      {"more than all down", 9, kScrollDown, "    ", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    define_plain(w, 10, 20, 4, 6);
    window_open(w);
    window_puts("A\nB\nC\nD", w);
    // The text written above is wiped here; the scroll is judged on the letters placed next, with
    // dots marking everything outside the window.
    fill_screen('.');
    for (int r = 0; r < 4; ++r) vm.cells[10 + r][20] = platform::Cell{static_cast<uint8_t>('A' + r), 0x1E};
    vm.cells[10][20 + 5].ch = 'z';  // last column of the first row moves with it
    w.cursor_row = 2;
    mv_rws(c.count, c.direction, w);
    std::string firsts;
    for (int r = 0; r < 4; ++r) firsts += static_cast<char>(vm.char_at(10 + r, 20));
    EXPECT_EQ(firsts, c.rows);
    EXPECT_EQ(w.cursor_row, c.cursor_row);
    for (int r = 0; r < 4; ++r) {
      if (c.rows[r] == ' ') {
        EXPECT_EQ(vm.text_at(10 + r, 20, 6), "      ");
        // Cleared rows take the window's attribute across their full width, checked here in the
        // last column.
        EXPECT_EQ(vm.attr_at(10 + r, 25), 0x1E);
      }
    }
    EXPECT_EQ(vm.text_at(9, 20, 6), "......");
    EXPECT_EQ(vm.text_at(14, 20, 6), "......");
    EXPECT_EQ(vm.text_at(10, 19, 1), ".");
    EXPECT_EQ(vm.text_at(10, 26, 1), ".");
  }
}

// Scrolling as the cell-by-cell copy it replaces did it: every cell of the record's rectangle
// read (blank off the screen) and written (dropped off the screen), row after row.
void scroll_cell_by_cell(VideoMemory& vm, int count, int direction, const Window& w, int columns) {
  const auto get = [&](int row, int col) {
    if (row < 0 || row >= platform::kScreenRows || col < 0 || col >= columns) return platform::Cell{};
    return vm.cells[row][col];
  };
  const auto put = [&](int row, int col, platform::Cell c) {
    if (row >= 0 && row < platform::kScreenRows && col >= 0 && col < columns) vm.cells[row][col] = c;
  };
  const int rows = w.bottom - w.top + 1;
  for (int i = 0; i < rows; ++i) {
    // The copy starts at the edge the rows move towards, so each source row is read before it is
    // overwritten. Scrolling up by 1 copies top + 1 to top first; scrolling down works from the
    // bottom.
    const int dest = direction == kScrollUp ? w.top + i : w.bottom - i;
    const int source = direction == kScrollUp ? dest + count : dest - count;
    // The last count rows have no source inside the window and are filled with blanks in its
    // attribute. A source row inside the window but off the screen comes from get as a default
    // cell instead.
    for (int col = w.left; col <= w.right; ++col)
      put(dest, col, i < rows - count ? get(source, col) : platform::Cell{' ', w.attr});
  }
}

TEST_F(WindowTest, ScrollingByRowsLeavesEveryCellAsTheCellByCellCopyDid) {
  struct Case {
    int top, left, height, width;
    VideoMode mode;
  };
  const Case cases[] = {
      {2, 0, 21, 80, VideoMode::Colour},    // the full-width text window
      {10, 20, 4, 6, VideoMode::Colour},
      {20, 70, 9, 20, VideoMode::Colour},   // below and right of the screen
      {0, 30, 25, 20, VideoMode::Colour},   // the 40-column modes cut it
      {0, 0, 30, 80, static_cast<VideoMode>(1)},
  };
  for (const Case& c : cases) {
    vm.set_mode(c.mode);
    for (const int direction : {kScrollUp, kScrollDown}) {
      // Counts stop one short of the height, because zero and a full count clear the window and
      // are covered by the test above.
      for (int count = 1; count < c.height; ++count) {
        SCOPED_TRACE(testing::Message() << c.top << "," << c.left << " " << c.height << "x" << c.width
                                        << " dir " << direction << " count " << count);
        Window w;
        define_plain(w, c.top, c.left, c.height, c.width);
        fill_pattern();
        VideoMemory expected;
        // The model must start from the same cells as the real call, so the copy is taken before
        // mv_rws changes them.
        std::memcpy(expected.cells, vm.cells, sizeof vm.cells);
        // The width follows the current mode, so in a narrower mode the model leaves the columns
        // beyond it untouched, as the real scroll has to.
        scroll_cell_by_cell(expected, count, direction, w, screen_columns());
        mv_rws(count, direction, w);
        EXPECT_EQ(0, std::memcmp(expected.cells, vm.cells, sizeof vm.cells));
      }
    }
  }
}

// --- lists ---

class WindowListTest : public WindowTest {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    WindowTest::SetUp();
    define_plain(w, 2, 0, 5, 20);
    window_open(w);
    fill_screen('.');
  }
  std::string row(int r) const {
    std::string t = vm.text_at(2 + r, 0, 20);
    // For a blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the result is
    // an empty string.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  Window w;
};

TEST_F(WindowListTest, AShortListEndsWithTheBottomMarker) {
  const char* items[] = {"  ONE\n", "  TWO\n", "  THREE\n", ""};
  window_set_cursor(4, 7, w);
  // An item is shown from its second character, so the two leading blanks in the list become one
  // on the screen.
  window_list(items, w);
  EXPECT_EQ(row(0), " ONE");
  EXPECT_EQ(row(1), " TWO");
  EXPECT_EQ(row(2), " THREE");
  EXPECT_EQ(row(3), "###-bottom-###");
  // Rows below the marker are left as they were; the list does not clear the rest of the window.
  EXPECT_EQ(row(4), std::string(20, '.'));
  EXPECT_EQ(w.cursor_row, 4);
  EXPECT_EQ(w.cursor_col, 7);
  EXPECT_EQ(w.word_wrap, 1);
  // The hardware cursor is put back as well as the record's: window row 4 is screen row 6.
  EXPECT_EQ(vm.cursor_row(), 6);
  EXPECT_EQ(vm.cursor_col(), 7);
}

TEST_F(WindowListTest, AListAsLongAsTheWindowShowsNoMarker) {
  const char* items[] = {"  A\n", "  B\n", "  C\n", "  D\n", "  E\n", "  F\n", ""};
  window_list(items, w);
  EXPECT_EQ(row(0), " A");
  EXPECT_EQ(row(4), " E");
  // Row 7 is just below the five-row window. The sixth item must not spill onto it.
  EXPECT_EQ(vm.text_at(7, 0, 1), ".");
}

TEST_F(WindowListTest, ANegativeFirstItemShowsTheTopMarker) {
  const char* items[] = {"  A\n", "  B\n", ""};
  // Item -1 stands for the row above the first item, so the marker takes row 0 and the list starts
  // on row 1.
  shared_list_state().first_item = -1;
  window_list(items, w);
  EXPECT_EQ(row(0), "###-top-###");
  EXPECT_EQ(row(1), " A");
  EXPECT_EQ(row(2), " B");
  EXPECT_EQ(row(3), "###-bottom-###");
}

TEST_F(WindowListTest, TheOffsetShiftsItemsAndBlanksThoseItPassesAndLongItemsAreCut) {
  const char* items[] = {"  SHORT\n", "  A MUCH LONGER ITEM TEXT\n", " X", ""};
  shared_list_state().first_item = 1;
  shared_list_state().offset = 3;
  window_list(items, w);
  // Offset 3 shows the item from index 4, the M, since one character is skipped even at offset 0.
  // The 20 columns end after TEX. The item with only two characters is passed completely and
  // leaves a blank row, not a missing one.
  EXPECT_EQ(row(0), "MUCH LONGER ITEM TEX");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "###-bottom-###");

  shared_list_state().first_item = 0;
  shared_list_state().offset = 100;
  window_list(items, w);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "");
}

// --- areas ---

TEST_F(WindowTest, RecolourSwapsOnColourAndUsesTheMonochromeAttributeOnMonochrome) {
  // The two three-bit colours trade places while bit 7 and bit 3 stay put. 0x1E has background 1,
  // foreground 6 and bit 3 set, which becomes background 6 and foreground 1 with bit 3 still set:
  // 0x69.
  EXPECT_EQ(swap_attr(0x1E), 0x69);
  EXPECT_EQ(swap_attr(0x8F), 0xF8);
  EXPECT_EQ(make_attr(0x0E, 0x01), 0x1E);

  Window w;
  define_plain(w, 3, 5, 1, 8);
  window_open(w);
  window_puts("ITEM", w);
  // A zero second argument asks for the swap of what is on the screen, 0x1E to 0x69. A non-zero
  // one, as in the next call, is written as it is. On monochrome the first argument is used.
  window_recolour(0x70, 0, kAreaRow, w);
  for (int c = 5; c < 13; ++c) EXPECT_EQ(vm.attr_at(3, c), 0x69);
  EXPECT_EQ(vm.text_at(3, 5, 4), "ITEM");
  EXPECT_EQ(vm.attr_at(3, 4), 0x07);
  EXPECT_EQ(vm.attr_at(3, 13), 0x07);
  window_recolour(7, 0x1E, kAreaRow, w);
  EXPECT_EQ(vm.attr_at(3, 12), 0x1E);

  vm.set_mode(VideoMode::Monochrome);
  window_recolour(0x70, 0, kAreaRow, w);
  EXPECT_EQ(vm.attr_at(3, 5), 0x70);
}

TEST_F(WindowTest, AreaSizesFollowTheAreaCodeAndTheAssumedState) {
  Window w;
  window_define_size(w, 2, 10, 5, 20, &box_double);  // text area 3 x 16 once open
  w.cursor_row = 1;
  w.cursor_col = 4;
  // The first argument chooses between text area and frame whatever state the window is in, so
  // both sizes are the same before and after opening. Sizes are in bytes, two for each cell.
  EXPECT_EQ(window_area_size(false, kAreaWindow, w), 5u * 20 * 2);
  EXPECT_EQ(window_area_size(true, kAreaWindow, w), 3u * 16 * 2);
  window_open(w);
  window_set_cursor(1, 4, w);
  EXPECT_EQ(window_area_size(true, kAreaWindow, w), 3u * 16 * 2);
  EXPECT_EQ(window_area_size(false, kAreaWindow, w), 5u * 20 * 2);
  EXPECT_EQ(window_area_size(true, kAreaCell, w), 2u);
  // With the cursor at column 4 of 16, 12 cells remain in the row.
  EXPECT_EQ(window_area_size(true, kAreaRowRest, w), 12u * 2);
  EXPECT_EQ(window_area_size(true, kAreaRow, w), 16u * 2);
  // The cursor's own row counts as one of the rows below: rows 1 and 2 of three.
  EXPECT_EQ(window_area_size(true, kAreaRowsBelow, w), 2u * 16 * 2);

  std::vector<platform::Cell> buffer(16);
  window_puts("ROW", w);
  // The whole row is copied from its first column, although the cursor now stands after the text.
  EXPECT_EQ(v_mov(buffer.data(), w, kAreaRow, kScreenToBuffer), 32);
  EXPECT_EQ(buffer[4].ch, 'R');
  EXPECT_EQ(buffer[15].ch, ' ');
}

TEST_F(WindowTest, SavedWindowsClosedInReverseOrderGiveTheScreenBack) {
  fill_pattern();
  const auto original = snapshot();
  Window a;
  Window b;
  window_define(a, 2, 10, 5, 40, &box_double);
  // The second window overlaps the first and runs past the last screen row, so its save has to
  // cover the clipped frame.
  window_define(b, 6, 20, 30, 70, &box_single);
  window_open_saved(a);
  window_puts_all("first window", a);
  const auto with_a = snapshot();
  window_open_saved(b);
  window_puts_all("second window", b);
  // The order matters: b saved cells that belong to a, so closing a first would let b put parts of
  // a back on the screen.
  window_close_restored(b);
  EXPECT_EQ(snapshot(), with_a);
  EXPECT_EQ(b.saved_area, nullptr);
  window_close_restored(a);
  EXPECT_EQ(snapshot(), original);
  // The saved cells are given up on closing, so a second restore has nothing to draw from and
  // reports -1.
  EXPECT_EQ(window_restore(a), -1);
}

TEST_F(WindowTest, AFailedSaveStopsThroughOutOfMemoryOnceAndLaterWindowsStillOpen) {
  int stops = 0;
  core::hooks().out_of_memory = [&] { ++stops; };
  // An empty pointer plays the part of a failed allocation.
  window_layer().allocate_cells = [](std::size_t) { return std::unique_ptr<platform::Cell[]>(); };
  fill_screen('.');
  Window w;
  window_define(w, 2, 6, 10, 30, &box_double);
  EXPECT_NE(window_save(w), 0);
  EXPECT_EQ(vm.text_at(2, 10, 1), ".");

  window_open_saved(w);
  EXPECT_EQ(stops, 1);
  // The guard stays set after the first failure, so the failing save of the next window does not
  // call the hook again. This lets a message window open while memory is short.
  EXPECT_TRUE(window_layer().out_of_memory_guard);
  EXPECT_TRUE(w.is_open);
  Window message;
  window_define(message, 10, 14, 20, 50, &box_double);
  window_open_saved(message);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(message.is_open);
  EXPECT_EQ(vm.text_at(10, 20, 1), "╔");
}

// --- layer stops ---

struct LayerStopRow {
  const char* name;
  int mode;
  // A plain function pointer, so the lambdas in the table cannot capture anything; the window is
  // passed in.
  void (*action)(Window&);
  const char* message;
};

using test::PrintTo;

// Modes 4 and 6 are graphics modes, where opening and cell filling must stop. The direction row
// uses text mode 3, so the bad direction value 2 is the one thing wrong with that call.
const LayerStopRow kLayerStopRows[] = {
    {"scroll", 4, [](Window& w) { window_open(w); }, "Error: graphics modes not supported. (mv_rws)"},
    {"cell fill", 6, [](Window& w) { window_put_cell('x', 3, w); }, "Error: graphics modes not supported. (v_mov)"},
    {"direction", 3,
     [](Window& w) {
       platform::Cell cell;
       v_mov(&cell, w, kAreaCell, 2);
     },
     "Error in 'direct' parameter in v_mov() call"},
};

class LayerStops : public WindowTest, public ::testing::WithParamInterface<LayerStopRow> {};

TEST_P(LayerStops, GraphicsModesAndABadCopyDirectionStopTheProgramWithAMessage) {
  const LayerStopRow& c = GetParam();
  vm.set_mode(static_cast<VideoMode>(c.mode));
  Window w;
  window_define(w, 5, 10, 5, 30, &box_double);
  // The code stays 0 if nothing is thrown, so an action that returns normally fails the check
  // below.
  int code = 0;
  try {
    c.action(w);
  } catch (const LayerStop& s) {
    code = s.code;
  }
  EXPECT_EQ(code, 1);
  // Written from row 23; the two newlines after it scroll the screen once.
  EXPECT_EQ(vm.text_at(22, 0, static_cast<int>(std::strlen(c.message))), c.message);
  EXPECT_EQ(vm.cursor_row(), 24);
  EXPECT_EQ(vm.cursor_col(), 0);
}

INSTANTIATE_TEST_SUITE_P(WindowTest, LayerStops, ::testing::ValuesIn(kLayerStopRows), test::RowName());

// --- cursor, position, BIOS ---

TEST_F(WindowTest, NormaliseFoldsColumnsIntoRowsAndReportsACursorBelowTheWindow) {
  struct Case {
    int row, col;
    int result, out_row, out_col;
  };
  // Columns past the width fold into rows: 25 in a width of 10 adds two rows and leaves column 5.
  // Column 10 on row 2 becomes row 3, which is below the three rows and gives 0. Negative
  // positions become 0, and a row too far down is held at 3.
  const Case cases[] = {
      {0, 25, 1, 2, 5}, {-1, -4, 1, 0, 0}, {2, 10, 0, 3, 0}, {5, 0, 0, 3, 0}, {1, 9, 1, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    Window w;
    define_plain(w, 4, 4, 3, 10);
    w.cursor_row = static_cast<int16_t>(c.row);
    w.cursor_col = static_cast<int16_t>(c.col);
    EXPECT_EQ(window_normalise_cursor(w), c.result);
    EXPECT_EQ(w.cursor_row, c.out_row);
    EXPECT_EQ(w.cursor_col, c.out_col);
  }
}

TEST_F(WindowTest, MoveKeepsTheSizeAndStaysOnTheScreen) {
  struct Case {
    int row, col;
    int top, left;
  };
  // A window of 5 by 10 can start no lower than row 20 and no further right than column 70.
  const Case cases[] = {{3, 4, 3, 4}, {-3, -2, 0, 0}, {22, 75, 20, 70}, {100, 100, 20, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    Window w;
    window_define_size(w, 1, 1, 5, 10, &box_none);
    window_move(c.row, c.col, w);
    EXPECT_EQ(w.top, c.top);
    EXPECT_EQ(w.left, c.left);
    EXPECT_EQ(w.bottom, c.top + 4);
    EXPECT_EQ(w.right, c.left + 9);
  }
}

TEST_F(WindowTest, CursorPlacementAndBiosServices) {
  Window w;
  define_plain(w, 2, 10, 5, 20);
  // The hardware cursor lands at the window's origin plus the position, 2 + 1 and 10 + 3, without
  // the window being open.
  window_set_cursor(1, 3, w);
  EXPECT_EQ(vm.cursor_row(), 3);
  EXPECT_EQ(vm.cursor_col(), 13);

  hide_cursor();
  EXPECT_FALSE(vm.cursor_visible());
  set_border_colour(4);
  EXPECT_EQ(vm.border(), 4);

  beep();
  EXPECT_EQ(speaker.bells(), 1u);
}

}  // namespace
}  // namespace quorin::screen
