/*
 * Keeps windows as rectangles on the text screen and opens, closes, moves and frames them. A
 * record's rectangle means the outer frame while the window is closed and the text area while it
 * is open, and is_open tells which. Opening draws the border and shrinks the record; closing grows
 * it back. The cell helpers in detail clip to the screen and do nothing without video memory. One
 * WindowLayerState, reached through window_layer(), holds the clear colour, the terminal window
 * and the flags that keep error handling from starting itself again.
 */
#include "screen/window.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "core/config_record.h"
#include "core/hooks.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "screen/window_internal.h"

namespace quorin::screen {

namespace {

constexpr int kLastRow = platform::kScreenRows - 1;
constexpr int kLastColumn = platform::kScreenCols - 1;
constexpr uint8_t kNormalTheme = 0x07;
constexpr uint8_t kReverseTheme = 0x70;
constexpr uint8_t kMonochromeReverse = 0x70;
constexpr uint8_t kMonochromeMenuBar = 0x01;  // underline
// The BIOS teletype bell: 896 Hz for 31/64 of a second.
constexpr uint32_t kBellHz = 896;
constexpr uint32_t kBellMs = 484;
constexpr int kStopMessageRow = 23;
// An 80 by 25 screen ends at row 24, column 79, so this position lies just past its last cell and
// shows no cursor.
constexpr int kHiddenCursorRow = 24;
constexpr int kHiddenCursorCol = 80;

platform::VideoMemory* video() { return platform::pc().video; }

// Limits a coordinate to 0 .. 255, not to the screen: 300 becomes 255, and the opening functions
// cut right and bottom down further.
int clamp_coordinate(int v) { return std::clamp(v, 0, 255); }

// Replaces a theme request in `attr` by the configured colours and gives the style the matching
// border attribute.
void apply_theme(Window& w) {
  const uint8_t* c = core::config().colors;
  uint8_t border;
  if (w.attr == kNormalTheme) {
    // The terminal window is known by its address, so it must be registered before it is opened to
    // get its own background.
    const uint8_t background = (&w == window_layer().terminal_window) ? c[3] : c[1];
    w.attr = make_attr(c[2], background);
    border = make_attr(c[0], background);
  } else if (w.attr == kReverseTheme) {
    // The normal text colour becomes the background, which has three bits: bright colour 14 turns
    // into 6.
    const uint8_t background = c[2] & 7;
    w.attr = make_attr(c[1], background);
    border = monochrome_display() ? kMonochromeReverse : make_attr(c[0], background);
  } else {
    // Other attributes are taken as real colours and stay, with the border. A window opened again
    // keeps its resolved colours until a theme value is set anew.
    return;
  }
  w.border_attr = border;
}

// Undoes the shrinking of window_draw_border and shrink_by_margins: with a border and margins of
// 1, text columns 12 to 28 become frame columns 10 to 30. On a record that already holds the frame
// it would grow too far, so callers test is_open first.
void to_frame(Window& w) {
  w.left = static_cast<int16_t>(w.left - w.margin_left);
  w.right = static_cast<int16_t>(w.right + w.margin_right);
  if (box_has_border(w.box)) {
    --w.top;
    --w.left;
    ++w.bottom;
    ++w.right;
  }
}

void shrink_by_margins(Window& w) {
  w.left = static_cast<int16_t>(w.left + w.margin_left);
  w.right = static_cast<int16_t>(w.right - w.margin_right);
}

void clamp_frame(Window& w, int last_column) {
  w.right = static_cast<int16_t>(std::min<int>(w.right, last_column));
  w.bottom = static_cast<int16_t>(std::min<int>(w.bottom, kLastRow));
}

}  // namespace

// --- helpers shared by the layer's files ---

namespace detail {

// Gives the outer frame without changing the record, which already holds it when the window is
// closed.
Rect frame_rect(const Window& w) {
  Rect r = record_rect(w);
  if (w.is_open) {
    r.left -= w.margin_left;
    r.right += w.margin_right;
    if (box_has_border(w.box)) r = {r.top - 1, r.bottom + 1, r.left - 1, r.right + 1};
  }
  return r;
}

// The opposite of frame_rect, for a record that holds the frame: where the text area will lie once
// the window is open.
Rect text_rect_of_frame(const Window& w) {
  Rect r = record_rect(w);
  if (box_has_border(w.box)) r = {r.top + 1, r.bottom - 1, r.left + 1, r.right - 1};
  r.left += w.margin_left;
  r.right -= w.margin_right;
  return r;
}

Rect clip_to_screen(const Rect& r) {
  return {std::max(r.top, 0), std::min(r.bottom, kLastRow), std::max(r.left, 0),
          std::min(r.right, screen_columns() - 1)};
}

// The cursor is relative to `r`. For rows 5 to 10 and columns 20 to 39 with the cursor at 2, 3,
// kAreaRowRest is row 7, columns 23 to 39. A cursor outside gives the empty rectangle, but
// whole-row areas ignore its column and kAreaWindow ignores it entirely.
Rect area_rect(const Rect& r, int area, int cursor_row, int cursor_col) {
  const bool row_inside = cursor_row >= 0 && cursor_row < r.rows();
  const bool col_inside = cursor_col >= 0 && cursor_col < r.cols();
  const int row = r.top + cursor_row;
  const Rect none{0, -1, 0, -1};
  Rect a = none;
  switch (area) {
    case kAreaCell:
      if (row_inside && col_inside) a = {row, row, r.left + cursor_col, r.left + cursor_col};
      break;
    case kAreaRowRest:
      if (row_inside && col_inside) a = {row, row, r.left + cursor_col, r.right};
      break;
    case kAreaRow:
      if (row_inside) a = {row, row, r.left, r.right};
      break;
    case kAreaRowsBelow:
      if (row_inside) a = {row, r.bottom, r.left, r.right};
      break;
    case kAreaWindow:
      a = r;
      break;
    default:
      break;
  }
  a = clip_to_screen(a);
  return a.empty() ? none : a;
}

void put_cell(int row, int col, uint8_t ch, uint8_t attr) {
  platform::VideoMemory* v = video();
  if (v == nullptr || row < 0 || row > kLastRow || col < 0 || col >= screen_columns()) return;
  v->cells[row][col] = Cell{ch, attr};
}

Cell get_cell(int row, int col) {
  platform::VideoMemory* v = video();
  if (v == nullptr || row < 0 || row > kLastRow || col < 0 || col >= screen_columns()) return Cell{};
  return v->cells[row][col];
}

void fill_rect(const Rect& r, uint8_t ch, uint8_t attr) {
  platform::VideoMemory* v = video();
  const Rect c = clip_to_screen(r);
  if (v == nullptr || c.empty()) return;
  for (int row = c.top; row <= c.bottom; ++row) std::fill_n(&v->cells[row][c.left], c.cols(), Cell{ch, attr});
}

void copy_row_span(int source, int dest, int left, int right) {
  platform::VideoMemory* v = video();
  const Rect span = clip_to_screen({dest, dest, left, right});
  if (v == nullptr || span.empty()) return;
  Cell* to = &v->cells[dest][span.left];
  // A source row off the screen has no cells to read, so the target gets default ones.
  if (source < 0 || source > kLastRow) {
    std::fill_n(to, span.cols(), Cell{});
    return;
  }
  std::copy_n(&v->cells[source][span.left], span.cols(), to);
}

void require_text_mode(const char* where) {
  // stop() sets `stopping` before it writes its message; without this test a drawing call made
  // there in a graphics mode would start stop() again.
  if (window_layer().stopping || video() == nullptr) return;
  switch (static_cast<int>(video()->mode())) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
      return;
    default:
      stop((std::string("Error: graphics modes not supported. (") + where + ")").c_str());
  }
}

void stop(const char* message) {
  WindowLayerState& s = window_layer();
  s.stopping = true;
  Window& sw = s.screen_window;
  window_set_cursor(kStopMessageRow, 0, sw);
  window_puts_all(message, sw);
  window_puts_all("\n\n", sw);
  window_set_cursor(kLastRow, 0, sw);
  core::end_program(kLayerStopExitCode);
  // Ends the process should end_program return, since callers go on drawing if stop() comes back.
  std::exit(kLayerStopExitCode);
}

std::unique_ptr<Cell[]> allocate_cells(std::size_t count) { return window_layer().allocate_cells(count); }

}  // namespace detail

// --- state ---

std::unique_ptr<Cell[]> new_cells(std::size_t cells) {
  // Gives null instead of an exception when memory runs out, so callers must test the result. A
  // count of 0 still asks for one cell, which leaves null to mean failure alone.
  return std::unique_ptr<Cell[]>(new (std::nothrow) Cell[cells == 0 ? 1 : cells]);
}

ListState& shared_list_state() {
  static ListState state;
  return state;
}

WindowLayerState& window_layer() {
  static WindowLayerState state;
  return state;
}

void reset_window_layer() {
  // Both objects are assigned in place, so the list_state pointers that windows hold stay valid.
  window_layer() = WindowLayerState{};
  shared_list_state() = ListState{};
}

void register_terminal_window(Window* window) { window_layer().terminal_window = window; }

// --- records ---

void window_define(Window& w, int top, int bottom, int left, int right, const BoxStyle* box) {
  w.top = static_cast<int16_t>(clamp_coordinate(top));
  w.bottom = static_cast<int16_t>(clamp_coordinate(bottom));
  w.left = static_cast<int16_t>(clamp_coordinate(left));
  w.right = static_cast<int16_t>(clamp_coordinate(right));
  w.cursor_row = 0;
  w.cursor_col = 0;
  // A theme request rather than a colour; window_open replaces it.
  w.attr = kNormalTheme;
  w.page = 0;
  w.word_wrap = 1;
  w.scroll_lines = 1;
  w.margin_left = 1;
  w.margin_right = 1;
  w.box = box;
  // The window counts as closed from here, but the screen is not touched and the saved background
  // is dropped below, so an open window should be closed before it is defined again.
  w.is_open = 0;
  w.list_state = &shared_list_state();
  w.saved_area.reset();
  w.saved_rows = 0;
  w.saved_cols = 0;
}

void window_define_size(Window& w, int top, int left, int height, int width, const BoxStyle* box) {
  // The last row and column are inclusive: top 5 with height 3 covers rows 5 to 7.
  window_define(w, top, top + height - 1, left, left + width - 1, box);
}

// --- opening and closing ---

void window_open(Window& w) {
  // Without this, each opening of a window already open would shrink it once more.
  if (w.is_open) to_frame(w);
  w.is_open = 1;
  clamp_frame(w, kLastColumn);
  // Colours are settled before anything is drawn, and the border goes on after the clear. The
  // margins come off last, because window_draw_border draws on the record's own edges.
  apply_theme(w);
  mv_rws(0, kScrollUp, w);
  window_draw_border(w, w.box);
  shrink_by_margins(w);
}

// Uses attr as it stands, without the theme step. With a border and margins of 1 the frame needs
// at least 5 columns and 3 rows; a smaller one returns 0 and stays closed, its record cut to the
// screen.
int window_open_plain(Window& w) {
  if (w.is_open) {
    to_frame(w);
    w.is_open = 0;
  }
  clamp_frame(w, screen_columns() - 1);
  const int border = box_has_border(w.box) ? 2 : 0;
  const int text_cols = w.right - w.left + 1 - w.margin_left - w.margin_right - border;
  const int text_rows = w.bottom - w.top + 1 - border;
  if (text_cols < 1 || text_rows < 1) return 0;
  w.is_open = 1;
  mv_rws(0, kScrollUp, w);
  window_draw_border(w, w.box);
  shrink_by_margins(w);
  return 1;
}

// Blanks the whole frame in the clear colour and leaves the record holding the frame, ready to
// open again. What lay underneath comes back only through window_restore.
void window_close(Window& w) {
  if (w.is_open) {
    to_frame(w);
    w.is_open = 0;
  }
  w.cursor_row = 0;
  w.cursor_col = 0;
  detail::require_text_mode("mv_rws");
  detail::fill_rect(detail::record_rect(w), ' ', window_layer().clear_attr);
}

void window_open_saved(Window& w) {
  WindowLayerState& s = window_layer();
  // The save must come before window_open, or it would hold the window instead of what it covers.
  if (!s.out_of_memory_guard && window_save(w) != 0) {
    // Set before the hook runs, so that a window the hook opens through here skips the save and
    // cannot fail the same way again.
    s.out_of_memory_guard = true;
    core::out_of_memory();
  }
  window_open(w);
}

void window_close_restored(Window& w) {
  window_close(w);
  window_restore(w);
}

void window_clear(Window& w) {
  w.cursor_row = 0;
  w.cursor_col = 0;
  mv_rws(0, kScrollUp, w);
}

uint8_t border_attribute(const Window& w) {
  // A border_attr of 0 or more overrides the style; a negative one means none is set.
  if (w.border_attr >= 0) return static_cast<uint8_t>(w.border_attr);
  return w.box != nullptr ? w.box->attr : uint8_t{0};
}

void window_draw_border(Window& w, const BoxStyle* box) {
  if (!box_has_border(box)) return;
  detail::require_text_mode("v_mov");
  const int t = w.top, b = w.bottom, l = w.left, r = w.right;
  // The window's border colour goes with its own box only; another style is drawn in that style's
  // attribute.
  const uint8_t a = box == w.box ? border_attribute(w) : box->attr;
  using detail::put_cell;
  put_cell(t, l, box->top_left, a);
  for (int col = l + 1; col < r; ++col) put_cell(t, col, box->horizontal, a);
  put_cell(t, r, box->top_right, a);
  for (int row = t + 1; row < b; ++row) put_cell(row, r, box->vertical, a);
  put_cell(b, r, box->bottom_right, a);
  for (int row = t + 1; row < b; ++row) put_cell(row, l, box->vertical, a);
  put_cell(b, l, box->bottom_left, a);
  for (int col = l + 1; col < r; ++col) put_cell(b, col, box->horizontal, a);
  w.cursor_row = 0;
  w.cursor_col = 0;
  // From here the record describes the inside of the border, so a second call would draw a frame
  // within the first.
  ++w.top;
  ++w.left;
  --w.bottom;
  --w.right;
}

// --- cursor and position ---

void window_set_cursor(int row, int col, Window& w) {
  w.cursor_row = static_cast<int16_t>(row);
  w.cursor_col = static_cast<int16_t>(col);
  window_place_cursor(w);
}

void window_place_cursor(const Window& w) {
  if (video() != nullptr) video()->set_cursor(w.top + w.cursor_row, w.left + w.cursor_col);
}

// Carries surplus columns into rows: in 20 columns, row 1, column 45 becomes row 3, column 5. Past
// the last row the cursor is parked at column 0 of the row just below the window and the result is
// 0.
int window_normalise_cursor(Window& w) {
  const detail::Rect r = detail::record_rect(w);
  int row = std::max<int>(w.cursor_row, 0);
  int col = std::max<int>(w.cursor_col, 0);
  if (r.cols() > 0) {
    row += col / r.cols();
    col %= r.cols();
  }
  if (row >= r.rows()) {
    w.cursor_row = static_cast<int16_t>(r.rows());
    w.cursor_col = 0;
    return 0;
  }
  w.cursor_row = static_cast<int16_t>(row);
  w.cursor_col = static_cast<int16_t>(col);
  return 1;
}

// Changes the record alone and draws nothing. The size is kept and the position pulled back to
// fit: 5 rows asked for at row 23 of a 25-row screen land at row 20.
void window_move(int row, int col, Window& w) {
  const int height = w.bottom - w.top;
  const int width = w.right - w.left;
  const int top = std::max(0, std::min(std::max(row, 0), kLastRow - height));
  const int left = std::max(0, std::min(std::max(col, 0), screen_columns() - 1 - width));
  w.top = static_cast<int16_t>(top);
  w.bottom = static_cast<int16_t>(top + height);
  w.left = static_cast<int16_t>(left);
  w.right = static_cast<int16_t>(left + width);
}

// --- BIOS ---

void set_border_colour(uint8_t colour) {
  if (video() != nullptr) video()->set_border(colour);
}

// The background sits in bits 4 to 6 of an attribute, so colour 3 gives 48.
void set_clear_background(uint8_t colour) { window_layer().clear_attr = static_cast<uint8_t>((colour & 7) * 16); }

void beep() {
  if (platform::pc().speaker != nullptr) platform::pc().speaker->tone(kBellHz, kBellMs);
}

bool monochrome_display() { return video() != nullptr && video()->mode() == VideoMode::Monochrome; }

uint8_t menu_bar_attr() {
  if (monochrome_display()) return kMonochromeMenuBar;
  const uint8_t* c = core::config().colors;
  return make_attr(c[7], c[8]);
}

int screen_columns() {
  if (video() == nullptr) return platform::kScreenCols;
  const int mode = static_cast<int>(video()->mode());
  // BIOS modes 0 and 1 are the 40-column text modes.
  return (mode == 0 || mode == 1) ? platform::kScreenCols / 2 : platform::kScreenCols;
}

// The position is also stored as screen_window's cursor, so writing there afterwards needs a new
// window_set_cursor.
void hide_cursor() { window_set_cursor(kHiddenCursorRow, kHiddenCursorCol, screen_window()); }

}  // namespace quorin::screen
