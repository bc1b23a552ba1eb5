/*
 * Paints the chooser's whole screen anew on each call, back to front: terminal text, menu bar and
 * open menu, panel, then the message and key lines. draw_screen masks the colours to four bits and
 * stores them in the shared configuration record before a window opens, because windows take their
 * theme colours from there. The sample parts use those colours, while the panel and the bottom
 * lines set fixed attributes themselves. Windows are local to each drawing function, so what stays
 * between calls is the video memory and the screen layer's own state.
 */
#include "huepaint/sample_screen.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/config_record.h"
#include "screen/box_style.h"
#include "screen/window.h"

namespace quorin::huepaint {

namespace {

using screen::Window;

// The panel, key line and messages keep their own colours, so that they stay readable whatever
// is chosen (black on black included).
constexpr uint8_t kPanelAttr = 0x1F;
// An attribute byte has the background in its high four bits and the text colour in its low four:
// 0x70 is black on light grey, 0x4F white on red.
constexpr uint8_t kSelectedAttr = 0x70;
constexpr uint8_t kKeyLineAttr = 0x30;
constexpr uint8_t kMessageAttr = 0x4F;
constexpr uint8_t kSwatchChar = 0xDB;  // full block
constexpr int kSwatchWidth = 3;

constexpr screen::BoxStyle kPanelBox{kPanelAttr, 0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};

constexpr int kPanelTop = 2;
constexpr int kPanelBottom = 18;
constexpr int kPanelLeft = 44;
constexpr int kPanelRight = 79;
constexpr int kFirstItemRow = 2;
// One blank row separates the list from the details: nine items from row 2 end at row 10, so the
// colour goes on row 12 and its use on row 13.
constexpr int kColourRow = kFirstItemRow + kItemCount + 1;
constexpr int kUseRow = kColourRow + 1;
// Follows from the item format in draw_panel: 20 columns of name, a space, 2 digits, a space and
// "[" fill columns 0 to 24. A change of that format must change this too.
constexpr int kSwatchColumn = 25;  // inside the brackets of an item row

// QUORIN's menu bar: each title in its own frame, then the status area.
struct Title {
  int left;
  int right;
  const char* text;
};
// The frames meet without gaps over columns 0 to 79, so the bar covers the whole row; the entry at
// 48 to 55 is empty but still has to be painted.
constexpr Title kTitles[] = {
    {0, 7, " File"},    {8, 19, " Telephone"}, {20, 29, " Utility"},
    {30, 39, " Settings"}, {40, 47, "  Help"},    {48, 55, ""},
    {56, 79, " | C N E P S | Off Line"},
};
constexpr int kUtilityTitle = 2;
constexpr const char* kUtilityItems[] = {"  UPDATE DIRECTORY", "  DEFINE PROMPT",     "  DEFINE FILTER",
                                         "  DEFINE ALT KEYS",  "  MODEM  SETUP STR",  "  SETUP  SECURITY",
                                         "  SET    COLORS",    "  SET RECEIVE PATH", ""};
// Counts the entries without the empty string that ends the list; the menu's height is worked out
// from it.
constexpr int kUtilityCount = 8;
// Index of SET COLORS in kUtilityItems, counted from 0; it must follow if the entries are
// reordered.
constexpr int kSetColoursItem = 6;

struct TerminalLine {
  int row;
  const char* received;
  const char* echoed;  // typed by the user after the received text; may be empty
};
constexpr TerminalLine kTerminalLines[] = {
    {11, "ATDT5551234", ""},
    {12, "CONNECT 2400", ""},
    {14, "Welcome to the Harbour Lights BBS", ""},
    {15, "First name? ", "ANN"},
    {16, "Last name? ", "SMITH"},
    {17, "Password? ", "******"},
    {19, "You are caller 1024 today.", ""},
    {20, "Main menu (F,M,G,?): ", "F"},
};

// The key line; 0x18..0x1B are the PC's arrow glyphs.
constexpr const char* kKeyLine =
    " \x18\x19 choose  \x1B\x1A or -/+ change  D defaults  ENTER save  ESC leave without saving";

// With no box and no margins, column 0 of the text is the window's left edge, which the column
// sums of the callers rely on.
void define_bare(Window& w, int top, int bottom, int left, int right) {
  screen::window_define(w, top, bottom, left, right, nullptr);
  w.margin_left = 0;
  w.margin_right = 0;
}

// Opens in exactly `attr`, even when that value happens to be one of the theme requests.
void open_in(Window& w, uint8_t attr) {
  w.attr = attr;
  screen::window_open(w);
  // The attribute is set again in case opening replaced it, and the clear then fills the window
  // with it.
  w.attr = attr;
  screen::window_clear(w);
}

// Leaves w.attr at the given value, so later output to the window has to set its own.
void put_at(Window& w, int row, int col, uint8_t attr, const char* text) {
  screen::window_set_cursor(row, col, w);
  w.attr = attr;
  screen::window_puts(text, w);
}

void draw_terminal(const Colours& c) {
  Window t;
  define_bare(t, 1, kMessageRow, 0, 79);
  screen::register_terminal_window(&t);
  t.attr = 0x07;
  screen::window_open(t);
  const uint8_t received = screen::make_attr(c[5], c[3]);
  const uint8_t echoed = screen::make_attr(c[4], c[3]);
  for (const TerminalLine& line : kTerminalLines) {
    // Table rows are screen rows, but the window starts at screen row 1: row 11 of the table is
    // row 10 of the window.
    put_at(t, line.row - 1, 0, received, line.received);
    // Typed text starts right after the prompt: "First name? " is 12 characters long, so "ANN"
    // goes at column 12.
    if (line.echoed[0] != '\0') put_at(t, line.row - 1, static_cast<int>(std::strlen(line.received)), echoed, line.echoed);
  }
  // The window is a local variable, so its registration must end before the function returns.
  screen::register_terminal_window(nullptr);
}

void draw_menu_bar(const Colours& c) {
  const uint8_t menu_attr = screen::make_attr(c[7], c[8]);
  for (int i = 0; i < static_cast<int>(std::size(kTitles)); ++i) {
    Window title;
    define_bare(title, 0, 0, kTitles[i].left, kTitles[i].right);
    open_in(title, menu_attr);
    screen::window_puts(kTitles[i].text, title);
    // The Utility menu stands open, its title reversed as QUORIN shows it.
    if (i == kUtilityTitle) screen::window_recolour(0x70, 0, screen::kAreaWindow, title);
  }

  Window menu;
  // The two extra rows are for the top and bottom of the box: 8 entries need a height of 10. The
  // menu hangs from row 1 at the left edge of its title.
  screen::window_define_size(menu, 1, kTitles[kUtilityTitle].left, kUtilityCount + 2, 22, &screen::box_double);
  screen::window_open(menu);
  // The list state is shared between lists, so it is reset first and each redraw starts the menu
  // from the same state.
  screen::shared_list_state() = screen::ListState{};
  screen::window_list(kUtilityItems, menu);
  // The recolouring works on the cursor's row, so the cursor must be moved to the entry first.
  screen::window_set_cursor(kSetColoursItem, 0, menu);
  screen::window_recolour(0x70, 0, screen::kAreaRow, menu);
}

// The right-hand end of a path that does not fit, with "..." before it.
std::string fitted(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  // The dots take three of the columns: a path of 40 characters in a width of 34 keeps its last
  // 31. The width must be at least 3, or the subtraction wraps.
  return "..." + std::string(text.substr(text.size() - (width - 3)));
}

void draw_panel(const Chooser& chooser, std::string_view path) {
  Window p;
  screen::window_define(p, kPanelTop, kPanelBottom, kPanelLeft, kPanelRight, &kPanelBox);
  open_in(p, kPanelAttr);
  const size_t width = static_cast<size_t>(p.right - p.left + 1);
  put_at(p, 0, 0, kPanelAttr, fitted(path, width).c_str());
  for (int i = 0; i < kItemCount; ++i) {
    const uint8_t value = chooser.colours[i] & 0x0F;
    char text[64];
    // The empty string padded to kSwatchWidth leaves three blanks between the brackets, which the
    // blocks below then cover.
    std::snprintf(text, sizeof text, "%-20s %2u [%*s]", item_name(i), value, kSwatchWidth, "");
    put_at(p, kFirstItemRow + i, 0, i == chooser.item ? kSelectedAttr : kPanelAttr, text);
    screen::window_set_cursor(kFirstItemRow + i, kSwatchColumn, p);
    // The value alone is the attribute, so the full blocks show the colour itself as text colour
    // on black.
    p.attr = value;
    screen::window_put_cell(kSwatchChar, kSwatchWidth, p);
  }
  const uint8_t value = chooser.colours[chooser.item] & 0x0F;
  char text[64];
  std::snprintf(text, sizeof text, "Colour %u: %s%s", value, colour_name(value),
                item_is_background(chooser.item) && value >= 8 ? " (blinks)" : "");
  put_at(p, kColourRow, 0, kPanelAttr, text);
  const std::string use = std::string("Used for ") + item_use(chooser.item) + ".";
  put_at(p, kUseRow, 0, kPanelAttr, use.c_str());
}

void draw_line(int row, uint8_t attr, std::string_view text) {
  Window w;
  define_bare(w, row, row, 0, 79);
  open_in(w, attr);
  // The copy gives window_puts the terminating zero that a string_view need not have.
  const std::string line(text);
  screen::window_puts(line.c_str(), w);
}

}  // namespace

void draw_screen(const Chooser& chooser, std::string_view path, std::string_view message) {
  Colours c{};
  // Only this copy is masked. A byte of 0x1F from the file is drawn as 15, but the chooser keeps
  // it as read until that colour is stepped or the defaults are put back.
  for (size_t i = 0; i < c.size(); ++i) c[i] = chooser.colours[i] & 0x0F;
  std::memcpy(core::config().colors, c.data(), c.size());
  screen::set_clear_background(c[3]);
  screen::set_border_colour(c[6]);

  draw_terminal(c);
  draw_menu_bar(c);
  draw_panel(chooser, path);
  // Has to come after the terminal, whose window also covers this row; with no message, the
  // terminal's redraw wipes the previous one.
  if (!message.empty()) draw_line(kMessageRow, kMessageAttr, message);
  draw_line(kKeyLineRow, kKeyLineAttr, kKeyLine);
  screen::hide_cursor();
}

}  // namespace quorin::huepaint
