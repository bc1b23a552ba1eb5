// Areas of a window: scrolling, copies between the screen and buffers, save and restore of the
// screen under a frame, recolouring.
#include <algorithm>

#include "screen/window.h"
#include "screen/window_internal.h"

namespace quorin::screen {

namespace {

constexpr uint8_t kNoThemeChange = 0x07;
constexpr int kBytesPerCell = 2;

// Reads whichever rectangle the record holds at the moment, so the same code covers the frame of a
// closed window and the text area of an open one.
detail::Rect current_area(const Window& w, int area) {
  return detail::area_rect(detail::record_rect(w), area, w.cursor_row, w.cursor_col);
}

// Cells are packed row after row with no gaps, so the buffer needs rows times columns cells, and
// copy_out has to be given a rectangle of the same width to put them back in place.
void copy_in(const detail::Rect& a, Cell* buffer) {
  std::size_t i = 0;
  for (int row = a.top; row <= a.bottom; ++row)
    for (int col = a.left; col <= a.right; ++col) buffer[i++] = detail::get_cell(row, col);
}

void copy_out(const detail::Rect& a, const Cell* buffer) {
  std::size_t i = 0;
  for (int row = a.top; row <= a.bottom; ++row)
    for (int col = a.left; col <= a.right; ++col, ++i) detail::put_cell(row, col, buffer[i].ch, buffer[i].attr);
}

std::size_t cell_count(const detail::Rect& a) {
  return static_cast<std::size_t>(a.rows()) * static_cast<std::size_t>(a.cols());
}

}  // namespace

void mv_rws(int count, int direction, Window& w) {
  detail::require_text_mode("mv_rws");
  if (direction != kScrollUp && direction != kScrollDown) return;
  const detail::Rect r = detail::record_rect(w);
  const int rows = r.rows();
  if (count <= 0 || count >= rows) {
    detail::fill_rect(r, ' ', w.attr);
  } else {
    // Row by row in the record's rectangle, each row's on-screen span at once; a source row off
    // the screen reads as blank. Up goes top down and down bottom up, so every source row is
    // read before it is written.
    const bool up = direction == kScrollUp;
    for (int i = 0; i < rows; ++i) {
      const int dest = up ? r.top + i : r.bottom - i;
      if (i < rows - count) {
        detail::copy_row_span(up ? dest + count : dest - count, dest, r.left, r.right);
      } else {
        detail::fill_rect({dest, dest, r.left, r.right}, ' ', w.attr);
      }
    }
  }
  if (count > 0) {
    const int moved = direction == kScrollUp ? w.cursor_row - count : w.cursor_row + count;
    w.cursor_row = static_cast<int16_t>(std::clamp(moved, 0, std::max(rows, 0)));
  }
}

int v_mov(Cell* buffer, Window& w, int area, int direction) {
  detail::require_text_mode("v_mov");
  if (direction != kScreenToBuffer && direction != kBufferToScreen)
    detail::stop("Error in 'direct' parameter in v_mov() call");
  const detail::Rect a = current_area(w, area);
  if (buffer == nullptr || a.empty()) return 0;
  if (direction == kScreenToBuffer) {
    copy_in(a, buffer);
  } else {
    copy_out(a, buffer);
  }
  return static_cast<int>(cell_count(a) * kBytesPerCell);
}

std::size_t window_area_size(bool assume_open, int area, const Window& w) {
  detail::Rect r = detail::record_rect(w);
  // The record is converted only when its state differs from the one asked about; otherwise its
  // rectangle already is the wanted one.
  if (assume_open != static_cast<bool>(w.is_open))
    r = assume_open ? detail::text_rect_of_frame(w) : detail::frame_rect(w);
  return cell_count(detail::area_rect(r, area, w.cursor_row, w.cursor_col)) * kBytesPerCell;
}

int window_save(Window& w) {
  const detail::Rect frame = detail::clip_to_screen(detail::frame_rect(w));
  const std::size_t cells = frame.empty() ? 0 : cell_count(frame);
  std::unique_ptr<Cell[]> buffer = detail::allocate_cells(cells);
  if (!buffer) return 1;
  detail::require_text_mode("v_mov");
  if (cells > 0) copy_in(frame, buffer.get());
  // Replaced only after the allocation succeeded, so a failed save leaves an earlier one intact,
  // while a successful save frees it.
  w.saved_area = std::move(buffer);
  w.saved_rows = static_cast<int16_t>(frame.empty() ? 0 : frame.rows());
  w.saved_cols = static_cast<int16_t>(frame.empty() ? 0 : frame.cols());
  return 0;
}

int window_restore(Window& w) {
  if (!w.saved_area) return -1;
  detail::require_text_mode("v_mov");
  // The saved size rules, so a record redefined since the save cannot overrun the buffer.
  const detail::Rect frame = detail::frame_rect(w);
  const Cell* cells = w.saved_area.get();
  for (int row = 0; row < w.saved_rows; ++row)
    for (int col = 0; col < w.saved_cols; ++col) {
      // The saved width is the stride: with 10 saved columns, row 2, column 3 is cell 23.
      const Cell& c = cells[row * w.saved_cols + col];
      detail::put_cell(frame.top + row, frame.left + col, c.ch, c.attr);
    }
  w.saved_area.reset();
  w.saved_rows = 0;
  w.saved_cols = 0;
  return 0;
}

void window_recolour(uint8_t mono_attr, uint8_t colour_attr, int area, Window& w) {
  detail::require_text_mode("v_mov");
  const detail::Rect a = current_area(w, area);
  if (a.empty()) return;
  std::unique_ptr<Cell[]> copy = detail::allocate_cells(cell_count(a));
  if (!copy) return;
  v_mov(copy.get(), w, area, kScreenToBuffer);
  uint8_t attr = colour_attr;
  // On a colour display only the first cell decides, so an area of mixed attributes comes out
  // uniform. A first cell of 0x17 gives 0x71 for the whole area.
  if (mono_attr != kNoThemeChange) attr = monochrome_display() ? mono_attr : swap_attr(copy[0].attr);
  for (std::size_t i = 0; i < cell_count(a); ++i) copy[i].attr = attr;
  v_mov(copy.get(), w, area, kBufferToScreen);
}

}  // namespace quorin::screen
