// Text output into a window: segments with word wrap, repeated and vertical cells, lists.
#include <algorithm>
#include <cstring>

#include "screen/window.h"
#include "screen/window_internal.h"

namespace quorin::screen {

namespace {

constexpr char kNewline = '\n';
constexpr char kSpace = ' ';
constexpr const char* kListTopMarker = "###-top-###\n";
constexpr const char* kListBottomMarker = "###-bottom-###\n";

// Writes `ch` at the window position if it lies inside the text area (and on the screen).
void put_in_window(const Window& w, int row, int col, uint8_t ch) {
  const detail::Rect r = detail::record_rect(w);
  if (row < 0 || row >= r.rows() || col < 0 || col >= r.cols()) return;
  detail::put_cell(r.top + row, r.left + col, ch, w.attr);
}

void next_row(Window& w) {
  ++w.cursor_row;
  w.cursor_col = 0;
}

}  // namespace

const char* window_write_segment(const char* text, int width, Window& w) {
  if (text == nullptr) return nullptr;
  detail::require_text_mode("v_mov");
  width = std::max(width, 0);
  int taken = 0;
  while (taken < width && text[taken] != '\0' && text[taken] != kNewline) ++taken;

  int length = taken;
  const char* rest = nullptr;
  bool to_next_row = false;
  if (text[taken] == kNewline) {
    // A newline at the very end gives an empty rest, not null, so window_puts goes on to blank the
    // following row if there is room for it.
    rest = text + taken + 1;
    to_next_row = true;
  } else if (text[taken] != '\0') {
    // The row is full and the text goes on.
    to_next_row = true;
    rest = text + taken;
    if (w.word_wrap) {
      if (text[taken] == kSpace) {
        while (*rest == kSpace) ++rest;
      } else {
        // The row would end inside a word, so it is cut after the last space. With width 8, "hello
        // world" stops at the "r"; the space at index 5 gives a length of 6, and "world" is the
        // rest. Without a space the word is split at the edge.
        int last_space = taken - 1;
        while (last_space >= 0 && text[last_space] != kSpace) --last_space;
        if (last_space >= 0) {
          length = last_space + 1;
          rest = text + length;
        }
      }
    }
  }

  const int cols = detail::record_rect(w).cols();
  for (int i = 0; i < length; ++i)
    put_in_window(w, w.cursor_row, w.cursor_col + i, static_cast<uint8_t>(text[i]));
  for (int col = w.cursor_col + length; col < cols; ++col) put_in_window(w, w.cursor_row, col, kSpace);

  if (to_next_row) {
    next_row(w);
  } else {
    // Text that ends exactly at the edge leaves cursor_col equal to the number of columns. When
    // more text comes, window_puts passes a width of 0, which writes nothing and only moves on to
    // the next row.
    w.cursor_col = static_cast<int16_t>(w.cursor_col + length);
  }
  return rest;
}

const char* window_puts(const char* text, Window& w) {
  const detail::Rect r = detail::record_rect(w);
  // Scrolling is granted only to a call that starts below the last row. One that starts inside the
  // window stops when the window is full and returns the rest, so the caller gets control before
  // older text scrolls away.
  int scrolls = w.cursor_row >= r.rows() ? w.scroll_lines : 0;
  while (text != nullptr) {
    if (scrolls > 0 && w.cursor_row >= r.rows()) {
      --scrolls;
      mv_rws(1, kScrollUp, w);
    }
    if (w.cursor_row >= r.rows()) return text;
    text = window_write_segment(text, r.cols() - w.cursor_col, w);
  }
  return nullptr;
}

void window_puts_all(const char* text, Window& w) {
  const detail::Rect r = detail::record_rect(w);
  // A window without a row or a column can take no text: scrolling would never make room.
  if (r.empty()) return;
  // With 0 here a full window would hand back the same text for ever. The value stays at 1 after
  // the call.
  w.scroll_lines = 1;
  while (text != nullptr) text = window_puts(text, w);
}

int window_put_cell(uint8_t ch, int count, Window& w) {
  if (count < 0) return -1;
  detail::require_text_mode("v_mov");
  const int end = std::min<int>(w.cursor_col + count, detail::record_rect(w).cols());
  for (int col = w.cursor_col; col < end; ++col) put_in_window(w, w.cursor_row, col, ch);
  return 1;
}

void window_list(const char* const* items, Window& w) {
  const int16_t saved_row = w.cursor_row;
  const int16_t saved_col = w.cursor_col;
  const uint16_t saved_wrap = w.word_wrap;
  w.cursor_row = 0;
  w.cursor_col = 0;
  w.word_wrap = 0;

  const detail::Rect r = detail::record_rect(w);
  const ListState& view = w.list_state != nullptr ? *w.list_state : shared_list_state();
  const auto inside = [&] { return w.cursor_row < r.rows(); };
  // One row per line: anything longer than the row is cut, never continued on the next.
  const auto write_row = [&](const char* text) {
    window_write_segment(text, r.cols(), w);
    if (w.cursor_col != 0) next_row(w);
  };

  if (view.first_item < 0 && inside()) write_row(kListTopMarker);

  std::size_t count = 0;
  while (items != nullptr && items[count] != nullptr && items[count][0] != '\0') ++count;
  const std::size_t offset = static_cast<std::size_t>(std::max<int>(view.offset, 0));
  for (std::size_t i = static_cast<std::size_t>(std::max<int>(view.first_item, 0)); i < count && inside(); ++i) {
    // The hidden first character counts in the length. For an item of length 5, an offset of 3
    // shows its last character and an offset of 4 gives a blank row.
    const std::size_t length = std::strlen(items[i]);
    // Scrolled past the end of the item: nothing of it is left to show.
    if (offset + 1 >= length) {
      window_put_cell(kSpace, r.cols(), w);
      next_row(w);
    } else {
      write_row(items[i] + 1 + offset);
    }
  }

  if (inside()) write_row(kListBottomMarker);

  w.cursor_row = saved_row;
  w.cursor_col = saved_col;
  w.word_wrap = saved_wrap;
  window_place_cursor(w);
}

}  // namespace quorin::screen
