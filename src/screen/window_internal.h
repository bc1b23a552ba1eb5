// Helpers shared by the window layer's source files: rectangles, clipped cell access, the text
// mode check and the layer's stop.
#pragma once

#include <cstddef>
#include <memory>

#include "screen/window.h"

namespace quorin::screen::detail {

// Inclusive screen rectangle; empty when bottom < top or right < left.
struct Rect {
  int top;
  int bottom;
  int left;
  int right;
  int rows() const { return bottom >= top ? bottom - top + 1 : 0; }
  int cols() const { return right >= left ? right - left + 1 : 0; }
  bool empty() const { return rows() == 0 || cols() == 0; }
};

inline Rect record_rect(const Window& w) { return {w.top, w.bottom, w.left, w.right}; }
// The frame the record describes, whether it is open or closed.
Rect frame_rect(const Window& w);
// The text area that a closed record will have once opened.
Rect text_rect_of_frame(const Window& w);
// The part of `r` that lies on the screen.
Rect clip_to_screen(const Rect& r);
// The area code's rectangle inside `r` for the cursor (row, col), clipped to the screen.
Rect area_rect(const Rect& r, int area, int cursor_row, int cursor_col);

// Cell access by screen position; off-screen writes are dropped and reads give a blank.
void put_cell(int row, int col, uint8_t ch, uint8_t attr);
Cell get_cell(int row, int col);
void fill_rect(const Rect& r, uint8_t ch, uint8_t attr);
// Columns left..right of row `source` onto row `dest`, as get_cell and put_cell cell by cell
// would: a source row off the screen gives blanks, a destination off it takes nothing.
void copy_row_span(int source, int dest, int left, int right);

// Stops the program when the video mode is not a text mode; `where` names the operation.
void require_text_mode(const char* where);
[[noreturn]] void stop(const char* message);

std::unique_ptr<Cell[]> allocate_cells(std::size_t count);

}  // namespace quorin::screen::detail
