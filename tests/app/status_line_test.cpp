/*
 * Checks the top screen row by reading characters and attributes back from video memory. Tests
 * change a flag, the carrier or the video mode, then call the drawing function themselves, since
 * nothing redraws on its own here. Offsets are counted from column 56, where the status area
 * begins.
 */
#include "app/startup.h"
#include "app_fixture.h"
#include "terminal/terminal_loop.h"

namespace quorin::app::test {
namespace {

class StatusLineTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The order matters: the mode settles the colours, the layout defines the windows, and only
    // then can the bar be drawn in them.
    check_screen_mode();
    define_screen_layout();
    draw_menu_bar();
  }
  uint8_t attr(int col) const { return vm.attr_at(0, col); }
};

TEST_F(StatusLineTest, MenuBarShowsTheTitlesAndTheStatusArea) {
  EXPECT_EQ(row(0), " File    Telephone   Utility   Settings   Help           | C N E P S | Off Line");
  const uint8_t menu = app_state().menu_attr;
  // Stops at the first wrong column instead of reporting up to 80 failures.
  for (int col = 0; col < 80; ++col) ASSERT_EQ(attr(col), menu) << "column " << col;
}

TEST_F(StatusLineTest, LettersTurnReverseWhenTheirFlagIsOn) {
  core::active_settings().local_echo = 1;
  core::active_settings().save_file = 1;
  // Three of the five flags are set, so the test also shows that N and P stay plain: caps lock
  // drives C, local echo E and the save file S.
  screen::key_state().caps_lock_shown = true;
  draw_status_line();
  const uint8_t menu = app_state().menu_attr;
  const uint8_t rev = screen::swap_attr(menu);
  // The status area starts at column 56; its letters stand at 3, 5, 7, 9, 11.
  EXPECT_EQ(attr(56 + 3), rev);   // C
  EXPECT_EQ(attr(56 + 5), menu);  // N
  EXPECT_EQ(attr(56 + 7), rev);   // E
  EXPECT_EQ(attr(56 + 9), menu);  // P
  EXPECT_EQ(attr(56 + 11), rev);  // S
  EXPECT_EQ(attr(56 + 4), menu);  // the blank between stays plain
}

TEST_F(StatusLineTest, MonochromeReverseIsAttribute70) {
  vm.set_mode(platform::VideoMode::Monochrome);
  // The colours are chosen here, so the check must be repeated after the mode changes and before
  // the bar is redrawn.
  check_screen_mode();
  draw_menu_bar();
  EXPECT_EQ(app_state().menu_attr, 0x01);
  core::active_settings().printer = 1;
  draw_status_line();
  // Written as a number because swapping the halves of 0x01 would give 0x10, not the monochrome
  // reverse.
  EXPECT_EQ(attr(56 + 9), 0x70);
  EXPECT_EQ(attr(56 + 7), 0x01);
}

TEST_F(StatusLineTest, ConnectionTextFollowsTheCarrier) {
  serial::line_state().carrier_state = 1;
  draw_status_line();
  EXPECT_EQ(row(0, 56, 24), " | C N E P S | CONNECT");
  serial::line_state().carrier_state = 0;
  draw_status_line();
  EXPECT_EQ(row(0, 56, 24), " | C N E P S | Off Line");
}

TEST_F(StatusLineTest, StatusWordsStandAtColumn14InReverse) {
  const char* words[] = {" Reset",  " Setup",    " Dialing",  " Waiting", " Hangup", " Photo", " Logon",
                         " Redial", " Canceled", " EMUL ERR", " No Tone", " Voice",  " DIAL ERR"};
  const uint8_t rev = screen::swap_attr(app_state().menu_attr);
  for (int i = 0; i < 13; ++i) {
    // Restores the connection text before each word, so every word is checked over the same
    // background.
    draw_status_line();
    show_status_word(i);
    EXPECT_EQ(row(0, 56, 24), std::string(" | C N E P S ") + "|" + words[i]) << i;
    // The word starts at column 70 and has ten columns up to 79. Even the longest, " Canceled",
    // takes nine, so column 79 checks the blanked rest.
    EXPECT_EQ(attr(56 + 14), rev) << i;
    EXPECT_EQ(attr(79), rev) << "the rest of the area is blanked, " << i;
  }
  // The next redraw brings the connection text back.
  draw_status_line();
  EXPECT_EQ(row(0, 56, 24), " | C N E P S | Off Line");
  show_status_word(13);  // no such word: nothing changes
  EXPECT_EQ(row(0, 56, 24), " | C N E P S | Off Line");
}

TEST_F(StatusLineTest, NothingIsDrawnWhileTheStatusAreaIsClosed) {
  screen::window_close(app_state().titles[kStatusTitle]);
  // Wipes what was drawn before the window closed; anything found on the row afterwards was
  // written by the two calls below.
  vm.clear();
  draw_status_line();
  show_status_word(0);
  EXPECT_EQ(row(0), "");
}

TEST_F(StatusLineTest, ClearTerminalLeavesTheMenuBar) {
  screen::window_open(app_state().terminal_window);
  // Gives the clear something to remove, so the empty row 1 below proves that it worked.
  screen::window_puts("some text", app_state().terminal_window);
  EXPECT_EQ(terminal::clear_terminal(), 2);
  EXPECT_EQ(row(1), "");
  // The terminal window begins under the bar, so its home position is row 1 and not row 0.
  EXPECT_EQ(vm.cursor_row(), 1);
  EXPECT_EQ(vm.cursor_col(), 0);
  EXPECT_EQ(row(0).substr(0, 5), " File");
}

}  // namespace
}  // namespace quorin::app::test
