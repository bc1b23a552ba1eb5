/*
 * Lays out and paints the top row of the 80-column screen and sets up the terminal window under
 * it. define_screen_layout has to run first, since draw_menu_bar closes, colours and reopens the
 * title windows defined there. The menu titles go through the window layer, while the status area
 * is written straight into video memory by put_text, which does nothing until draw_menu_bar has
 * opened that window. The windows, the menu colour and the terminal cursor are shared through
 * app_state().
 */
#include "app/status_line.h"

#include "app/app_state.h"
#include "commands/console.h"
#include "core/config_record.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/keys.h"
#include "serial/line.h"
#include "terminal/terminal_loop.h"

namespace quorin::app {

namespace {

using screen::Window;

struct TitleFrame {
  int left;
  int right;
  const char* text;
};

// The ranges join without a gap from column 0 to 79. The last one is the 24-cell status area,
// whose text here is overwritten when draw_status_line runs.
constexpr TitleFrame kTitles[kTitleCount] = {
    {0, 7, " File"},      {8, 19, " Telephone"}, {20, 29, " Utility"}, {30, 39, " Settings"},
    {40, 47, "  Help"},   {48, 55, "  "},        {56, 79, " | C N E P S | Off Line"},
};

constexpr const char* kStatusWords[] = {
    " Reset",    " Setup",    " Dialing",  " Waiting", " Hangup", " Photo",    " Logon",
    " Redial",   " Canceled", " EMUL ERR", " No Tone", " Voice",  " DIAL ERR",
};
constexpr int kStatusWordCount = static_cast<int>(sizeof kStatusWords / sizeof kStatusWords[0]);
constexpr int kStatusWordColumn = 14;
constexpr uint8_t kMonochromeReverse = 0x70;
constexpr int kTerminalRows = 24;


uint8_t reverse_attr() { return screen::monochrome_display() ? kMonochromeReverse : screen::swap_attr(app_state().menu_attr); }

void define_borderless(Window& w, int top, int bottom, int left, int right) {
  screen::window_define(w, top, bottom, left, right, nullptr);
  w.margin_left = 0;
  w.margin_right = 0;
}

// The status area is written cell by cell: its own writes must not scroll or wrap.
void put_text(Window& w, int col, const char* text, uint8_t attr) {
  platform::VideoMemory* v = platform::pc().video;
  if (v == nullptr || !w.is_open) return;
  int c = w.left + col;
  // Text is cut at the window's right edge, and the second loop blanks the rest of the row in the
  // same attribute. A call therefore wipes whatever stood to its right, so the pieces of a row
  // must be written from left to right.
  for (; *text != '\0' && c <= w.right; ++text, ++c) v->cells[w.top][c] = platform::Cell{static_cast<uint8_t>(*text), attr};
  for (; c <= w.right; ++c) v->cells[w.top][c] = platform::Cell{' ', attr};
}

}  // namespace

void define_screen_layout() {
  AppState& s = app_state();
  define_borderless(s.terminal_window, 1, 24, 0, 79);
  for (int i = 0; i < kTitleCount; ++i) define_borderless(s.titles[i], 0, 0, kTitles[i].left, kTitles[i].right);
  screen::register_terminal_window(&s.terminal_window);
}

void draw_menu_bar() {
  AppState& s = app_state();
  for (int i = kTitleCount - 1; i >= 0; --i) {
    Window& w = s.titles[i];
    screen::window_close(w);
    w.attr = s.menu_attr;
    screen::window_open(w);
    screen::window_puts(kTitles[i].text, w);
    screen::window_recolour(0x70, 0, screen::kAreaWindow, w);
    screen::window_recolour(0x07, s.menu_attr, screen::kAreaWindow, w);
  }
  Window& t = s.terminal_window;
  // The cursor is about to be parked at the start of the last row. If a line has been begun there,
  // it is scrolled up first, or the next output would overwrite it.
  if (t.is_open && t.cursor_row >= kTerminalRows - 1 && t.cursor_col > 0) screen::mv_rws(1, screen::kScrollUp, t);
  t.cursor_row = kTerminalRows - 1;
  t.cursor_col = 0;
  draw_status_line();
  place_terminal_cursor();
}

void draw_status_line() {
  AppState& s = app_state();
  Window& w = s.titles[kStatusTitle];
  if (!w.is_open) return;
  const core::CommSettings& cs = core::active_settings();
  const screen::KeyState& ks = screen::key_state();
  // The order must match the letters in the next line, because both are read with the same index.
  const bool on[] = {ks.caps_lock_shown, ks.num_lock_shown, cs.local_echo != 0, cs.printer != 0, cs.save_file != 0};
  const char letters[] = "CNEPS";
  put_text(w, 0, " |", s.menu_attr);
  const uint8_t rev = reverse_attr();
  char letter[2] = {};
  // The letters land in columns 3, 5, 7, 9 and 11. A letter in reverse video pads the rest of the
  // area in reverse too; the blank of the next round, or the connection text at column 12 after
  // the last, restores menu_attr.
  for (int i = 0; i < 5; ++i) {
    put_text(w, 2 + 2 * i, " ", s.menu_attr);
    letter[0] = letters[i];
    put_text(w, 3 + 2 * i, letter, on[i] ? rev : s.menu_attr);
  }
  put_text(w, 12, serial::line_state().carrier_state != 0 ? " | CONNECT" : " | Off Line", s.menu_attr);
}

void show_status_word(int index) {
  if (index < 0 || index >= kStatusWordCount) return;
  Window& w = app_state().titles[kStatusTitle];
  // Column 14 follows the bar of the connection text, so the word replaces CONNECT or Off Line
  // until draw_status_line next runs. Index 2, " Dialing", fills screen columns 70 to 77, and
  // reverse blanks follow up to 79.
  put_text(w, kStatusWordColumn, kStatusWords[index], reverse_attr());
}

void highlight_title(int menu) {
  // Menus count from 1 and titles from 0, so menu 5 is titles[4]. The range check keeps the blank
  // title and the status area out of reach.
  if (menu < 1 || menu > kMenuCount) return;
  screen::window_recolour(0x70, 0, screen::kAreaWindow, app_state().titles[menu - 1]);
}

void restore_title(int menu) {
  if (menu < 1 || menu > kMenuCount) return;
  screen::window_recolour(0x07, app_state().menu_attr, screen::kAreaWindow, app_state().titles[menu - 1]);
}

void place_terminal_cursor() {
  const Window& t = app_state().terminal_window;
  if (t.is_open) screen::window_place_cursor(t);
}

}  // namespace quorin::app
