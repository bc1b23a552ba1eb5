// The PC's text video memory and the BIOS video state that goes with it: 80x25 cells of
// (character, attribute), the hardware cursor and its shape, and the video mode. The window layer
// reads and writes `cells` directly, as the original wrote to segment B800h (B000h in mode 7);
// the renderer presents it on the user's terminal.
#pragma once

#include <cstdint>
#include <string>

namespace quorin::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr uint8_t kDefaultAttr = 0x07;  // light grey on black, what the BIOS clears to

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kDefaultAttr;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2, "a cell is a character byte and an attribute byte, as on the PC");

enum class CursorShape : uint8_t { Normal, Insert };  // underline / block on the terminal
enum class VideoMode : uint8_t { Colour = 3, Monochrome = 7 };

class VideoMemory {
 public:
  // Row-major, like the PC's: cells[row][col], row 0 at the top. Rows may be moved with memmove.
  Cell cells[kScreenRows][kScreenCols];

  VideoMemory() { clear(kDefaultAttr); }

  Cell& cell(int row, int col) { return cells[row][col]; }
  const Cell& cell(int row, int col) const { return cells[row][col]; }

  // Fills the screen with spaces in `attr`; the cursor and mode stay as they are.
  void clear(uint8_t attr = kDefaultAttr);

  // The hardware cursor (BIOS INT 10h AH=02h). Any place off the screen (row >= 25, col >= 80,
  // or negative) hides it, which is how the original hides the cursor.
  void set_cursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const {
    return !cursor_hidden_ && cursor_row_ >= 0 && cursor_row_ < kScreenRows && cursor_col_ >= 0 && cursor_col_ < kScreenCols;
  }
  // A host's hidden cursor: the place stays, only the renderer does not show it.
  void set_cursor_hidden(bool hidden) { cursor_hidden_ = hidden; }
  bool cursor_hidden() const { return cursor_hidden_; }

  void set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }
  CursorShape cursor_shape() const { return cursor_shape_; }

  // Changes only the mode: the renderer presents the same cells with the other attribute
  // meaning. A caller that wants the BIOS's clear on a mode set calls clear() as well.
  void set_mode(VideoMode mode) { mode_ = mode; }
  VideoMode mode() const { return mode_; }

  // On a terminal one row short of the PC's 25 the renderer shows rows 1..24; while this is set
  // (a program's menus are open, or it has no terminal window below row 0) row 0 takes the place
  // of row 1 at the top. Not a PC service: the BIOS knew only 25 rows.
  void set_top_row_shown(bool shown) { top_row_shown_ = shown; }
  bool top_row_shown() const { return top_row_shown_; }

  // The overscan colour (INT 10h AH=0Bh); kept for reading back, it has no effect on the terminal.
  void set_border(uint8_t colour) { border_ = colour; }
  uint8_t border() const { return border_; }

  // For tests. row_text decodes all 80 cells from CP437 to UTF-8 (0x00 reads as a space,
  // box drawing as ╔═╗…), so expectations can be written as they look; row_bytes gives the raw
  // character bytes. text_at is the decoded text of `length` cells from (row, col).
  std::string row_text(int row) const;
  std::string row_bytes(int row) const;
  std::string text_at(int row, int col, int length) const;
  uint8_t attr_at(int row, int col) const { return cells[row][col].attr; }
  uint8_t char_at(int row, int col) const { return cells[row][col].ch; }

 private:
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_hidden_ = false;
  CursorShape cursor_shape_ = CursorShape::Normal;
  VideoMode mode_ = VideoMode::Colour;
  uint8_t border_ = 0;
  bool top_row_shown_ = true;
};

}  // namespace quorin::platform
