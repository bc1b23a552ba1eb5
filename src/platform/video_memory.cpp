/*
 * Fills the cell grid and reads rows back, as decoded UTF-8 or as raw bytes whose index is the
 * column.
 */
#include "platform/video_memory.h"

#include <algorithm>

#include "platform/cp437.h"

namespace quorin::platform {

void VideoMemory::clear(uint8_t attr) {
  for (auto& row : cells) std::fill(std::begin(row), std::end(row), Cell{' ', attr});
}

std::string VideoMemory::row_text(int row) const { return text_at(row, 0, kScreenCols); }

std::string VideoMemory::row_bytes(int row) const {
  std::string out(kScreenCols, ' ');
  for (int col = 0; col < kScreenCols; ++col) out[col] = static_cast<char>(cells[row][col].ch);
  return out;
}

std::string VideoMemory::text_at(int row, int col, int length) const {
  std::string out;
  // Columns are clipped: col 78 with length 5 gives two cells, col -2 gives cells 0 to 2. The row
  // must be 0 to 24.
  const int end = std::min(kScreenCols, col + length);
  for (int c = std::max(0, col); c < end; ++c) append_cp437_utf8(out, cells[row][c].ch);
  return out;
}

}  // namespace quorin::platform
