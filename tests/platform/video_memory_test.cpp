/*
 * Treats the screen as plain memory and as a set of accessors: tests write cells directly or
 * through set_cursor and clear, then read back characters, attributes, raw row bytes or decoded
 * text. Each test builds its own VideoMemory, so they share no state.
 */
#include "platform/video_memory.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorin::platform {
namespace {

TEST(VideoMemory, StartsClearInLightGreyWithTheCursorHome) {
  VideoMemory v;
  EXPECT_EQ(v.row_text(0), std::string(80, ' '));
  EXPECT_EQ(v.attr_at(24, 79), 0x07);
  EXPECT_EQ(v.cursor_row(), 0);
  EXPECT_EQ(v.cursor_col(), 0);
  EXPECT_TRUE(v.cursor_visible());
  EXPECT_EQ(v.mode(), VideoMode::Colour);
  EXPECT_EQ(v.cursor_shape(), CursorShape::Normal);
}

TEST(VideoMemory, IsAPlainArrayOfCharacterAttributePairs) {
  VideoMemory v;
  static_assert(sizeof(v.cells) == 4000);
  const uint8_t pc_row[4] = {'H', 0x1F, 'i', 0x4E};
  // 80 x 25 cells in 4000 bytes leaves two bytes a cell, so these four bytes fill columns 10 and
  // 11, character first.
  std::memcpy(&v.cells[3][10], pc_row, sizeof pc_row);
  EXPECT_EQ(v.char_at(3, 10), 'H');
  EXPECT_EQ(v.attr_at(3, 10), 0x1F);
  EXPECT_EQ(v.cell(3, 11).ch, 'i');
  EXPECT_EQ(v.attr_at(3, 11), 0x4E);
}

TEST(VideoMemory, ClearFillsWithSpacesInTheAttribute) {
  VideoMemory v;
  v.cell(5, 5) = Cell{'X', 0x70};
  v.set_cursor(7, 9);
  v.clear(0x1E);
  EXPECT_EQ(v.row_bytes(5), std::string(80, ' '));
  EXPECT_EQ(v.attr_at(5, 5), 0x1E);
  EXPECT_EQ(v.cursor_row(), 7);  // clearing leaves the cursor alone
}

TEST(VideoMemory, RowTextDecodesCp437AndRowBytesDoesNot) {
  VideoMemory v;
  v.cell(0, 0).ch = 0xC9;
  v.cell(0, 1).ch = 0xCD;
  v.cell(0, 2).ch = 0xBB;
  v.cell(0, 3).ch = 0x00;
  EXPECT_EQ(v.text_at(0, 0, 5), "╔═╗  ");
  // Each of these box characters takes three bytes in UTF-8, so three columns make nine bytes.
  EXPECT_EQ(v.row_text(0).substr(0, 9), "╔═╗");
  // The explicit length keeps the final zero byte, which would otherwise end the literal.
  EXPECT_EQ(v.row_bytes(0).substr(0, 4), std::string("\xC9\xCD\xBB\x00", 4));
}

struct CursorRow {
  const char* name;
  int row;
  int col;
  bool visible;
};
using ::quorin::test::PrintTo;

// Rows 0 to 24 and columns 0 to 79 are on screen: 24, 79 is the last visible place, and row 25 or
// column 80 the first hidden one.
constexpr CursorRow kCursors[] = {
    {"home", 0, 0, true},          {"bottom_right", 24, 79, true}, {"row_25_hides", 25, 0, false},
    {"row_ff_hides", 0xFF, 0, false}, {"col_80_hides", 3, 80, false}, {"negative_hides", -1, 0, false},
};

class VideoCursor : public testing::TestWithParam<CursorRow> {};

TEST_P(VideoCursor, OffScreenIsHidden) {
  VideoMemory v;
  v.set_cursor(GetParam().row, GetParam().col);
  EXPECT_EQ(v.cursor_visible(), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(Table, VideoCursor, testing::ValuesIn(kCursors),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorin::platform
