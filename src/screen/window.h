// The window layer: rectangular windows on the 80x25 text screen, written straight into the
// emulated PC's video memory (`platform::pc().video`). Each window has its own cursor, attribute,
// optional border and margins; the layer also saves and restores the screen under a window,
// scrolls, recolours, shows lists and talks to the BIOS for the cursor, border colour and beep.
//
// Coordinates: while a window is closed its record holds its frame (border included); while open
// it holds the text area (inside border and margins). Every write is clipped to the text area (or
// the frame while closed) and to the screen, so no window can write outside video memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/video_memory.h"
#include "screen/box_style.h"

namespace quorin::screen {

using platform::Cell;
using platform::VideoMode;

// The view position of a list window. One shared instance serves every window; callers set both
// fields to 0 before showing a list.
struct ListState {
  int16_t first_item = 0;  // -1 shows the top marker above item 0
  int16_t offset = 0;      // characters skipped at the start of every item
};

ListState& shared_list_state();

struct Window {
  // Signed so that a window too small for its border and margins cannot wrap around.
  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
  int16_t cursor_row = 0;  // relative to the text area
  int16_t cursor_col = 0;
  uint8_t attr = 0x07;  // 0x07 and 0x70 are theme requests, replaced when the window opens
  uint8_t page = 0;
  uint16_t word_wrap = 1;
  uint16_t scroll_lines = 1;  // single-line scrolls window_puts may make below the last row
  uint8_t margin_left = 1;
  uint8_t margin_right = 1;
  const BoxStyle* box = nullptr;  // null or a style whose horizontal character is 0: no border
  int16_t border_attr = -1;       // the theme's border attribute once opened themed; -1: the style's
  uint8_t is_open = 0;
  ListState* list_state = &shared_list_state();
  std::unique_ptr<Cell[]> saved_area;  // the screen under the frame, between save and restore
  int16_t saved_rows = 0;
  int16_t saved_cols = 0;
};

// Area codes of v_mov, window_area_size and window_recolour.
inline constexpr int kAreaCell = 0;       // the cell at the cursor
inline constexpr int kAreaRowRest = 1;    // from the cursor to the end of its row
inline constexpr int kAreaRow = 2;        // the whole cursor row
inline constexpr int kAreaRowsBelow = 3;  // whole rows from the cursor row to the bottom
inline constexpr int kAreaWindow = 4;     // the whole window

// mv_rws directions (the BIOS scroll functions).
inline constexpr int kScrollUp = 6;
inline constexpr int kScrollDown = 7;

// v_mov directions.
inline constexpr int kScreenToBuffer = 0;
inline constexpr int kBufferToScreen = 1;

// `cells` cells from operator new (nothrow), at least one; null when there is no memory.
std::unique_ptr<Cell[]> new_cells(std::size_t cells);
using CellAllocator = std::unique_ptr<Cell[]> (*)(std::size_t cells);

// The layer's single-instance state.
struct WindowLayerState {
  uint8_t clear_attr = 0x00;  // background of erased windows, see set_clear_background
  // Set once a save has failed: window_open_saved then only opens, so that the out-of-memory
  // message box can still appear.
  bool out_of_memory_guard = false;
  bool stopping = false;  // the layer is writing its own stop message
  // The program's terminal window, the one record of it every layer writes through (the terminal,
  // the console, show_message); its normal theme takes its background from colour 3. Null until
  // start-up registers it.
  Window* terminal_window = nullptr;
  // The whole screen, rows 0-24, columns 0-79, no border or margins: hide_cursor and the stop
  // message use it, the program clears the screen through it.
  Window screen_window{.top = 0, .bottom = 24, .left = 0, .right = 79, .margin_left = 0, .margin_right = 0};

  // Where save buffers and recolour copies come from: operator new (nothrow) unless a test makes
  // allocations fail. A null result is a failed allocation; a failed save stops the program
  // through core's out_of_memory hook.
  CellAllocator allocate_cells = new_cells;
};

WindowLayerState& window_layer();
// Back to the start-up state: clear attribute 0, no guard, no terminal window, operator new, the
// screen window and the shared list state reset.
void reset_window_layer();
// Start-up registers the terminal window once (null forgets it); the normal theme gives that
// record the background of colour 3 instead of colour 1.
void register_terminal_window(Window* window);
inline Window& screen_window() { return window_layer().screen_window; }

inline constexpr int kLayerStopExitCode = 1;

// --- records ---

// By corners; attr 7, word wrap on, one scroll line, margins 1, cursor home, closed, nothing saved.
void window_define(Window& w, int top, int bottom, int left, int right, const BoxStyle* box);
// By size: bottom = top + height - 1, right = left + width - 1.
void window_define_size(Window& w, int top, int left, int height, int width, const BoxStyle* box);

// --- opening and closing ---

// Themes, clears and borders the frame, then shrinks to the text area (see window.cpp).
void window_open(Window& w);
// The variant without a ConfigRecord: no theme, right clamped to the BIOS's last column. Returns 0
// without drawing (and leaves the window closed) when the text area would have no row or column.
int window_open_plain(Window& w);
// Back to frame coordinates if open; cursor home; the frame cleared in the clear attribute.
void window_close(Window& w);
// 0, or non-zero when no buffer could be had (the screen is not touched then).
int window_save(Window& w);
// 0, or -1 when nothing was saved.
int window_restore(Window& w);
void window_open_saved(Window& w);
void window_close_restored(Window& w);
void window_clear(Window& w);
// Draws the border of the current rectangle and shrinks the record by one on every side.
void window_draw_border(Window& w, const BoxStyle* box);
// The attribute the window's border is drawn in.
uint8_t border_attribute(const Window& w);

// --- text ---

// Writes at the cursor, segment by segment; returns the unwritten rest, or null when all of it
// was written.
const char* window_puts(const char* text, Window& w);
// Scrolls as needed until all of the text is written.
void window_puts_all(const char* text, Window& w);
// One row's worth of at most `width` characters; blanks the rest of the row. Returns the rest or
// null.
const char* window_write_segment(const char* text, int width, Window& w);
// `count` copies on the cursor row, cursor not moved. 1, or -1 for a negative count.
int window_put_cell(uint8_t ch, int count, Window& w);
// Items are strings whose first character is not shown; the list ends at an empty string or a
// null pointer.
void window_list(const char* const* items, Window& w);

// --- cursor and position ---

void window_set_cursor(int row, int col, Window& w);
void window_place_cursor(const Window& w);
// Folds columns beyond the width into rows, clamps negatives to 0. 1, or 0 when below the last row
// (the cursor then stands at row = number of rows, column 0).
int window_normalise_cursor(Window& w);
// Size kept; the top-left corner goes to row, col, pulled back to stay on screen.
void window_move(int row, int col, Window& w);

// --- areas ---

// If mono_attr is 7: colour_attr; otherwise mono_attr on a monochrome display, and on a colour
// display the first cell's attribute with its nibbles swapped. (0x70, 0) highlights, (7, a)
// restores.
void window_recolour(uint8_t mono_attr, uint8_t colour_attr, int area, Window& w);
// Bytes (two per cell) of the area, reading the record as open or closed as told: a closed record
// assumed open gives its future text area, an open one assumed closed its frame.
std::size_t window_area_size(bool assume_open, int area, const Window& w);
// Scrolls the current rectangle by count rows (kScrollUp/kScrollDown); 0 or count >= rows clears it.
void mv_rws(int count, int direction, Window& w);
// Copies the area between the screen and `buffer` (window_area_size bytes); returns bytes moved.
int v_mov(Cell* buffer, Window& w, int area, int direction);

// --- BIOS and attributes ---

void set_border_colour(uint8_t colour);
void set_clear_background(uint8_t colour);
inline constexpr uint8_t make_attr(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>(background * 16 + foreground);
}
// Foreground and background exchanged; blink and intensity stay where they are.
inline constexpr uint8_t swap_attr(uint8_t attr) {
  return static_cast<uint8_t>(((attr & 0x07) << 4) | ((attr & 0x70) >> 4) | (attr & 0x88));
}
void beep();
// The BIOS video mode is the monochrome one (7).
bool monochrome_display();
// The menu bar's attribute from the colours: colour 7 on colour 8, underline on monochrome.
uint8_t menu_bar_attr();
int screen_columns();
void hide_cursor();

}  // namespace quorin::screen
