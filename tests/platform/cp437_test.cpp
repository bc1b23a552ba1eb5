/*
 * Checks the code page 437 conversions, first against a table of known glyphs and then against
 * properties that hold over the whole range of 256 codes. The table feeds a parameterised test
 * that compares the returning and the appending form with the same expected text. The plain tests
 * loop over the codes for length and uniqueness and convert one short string.
 */
#include "platform/cp437.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

namespace quorin::platform {
namespace {

struct GlyphRow {
  const char* name;
  uint8_t code;
  const char* utf8;
};
using ::quorin::test::PrintTo;

// gtest finds this overload through the namespace of GlyphRow; without it a failing row would be
// printed as raw bytes.
void PrintTo(const GlyphRow& row, std::ostream* os) { *os << row.name; }

constexpr GlyphRow kGlyphs[] = {
    {"nul_as_space", 0x00, " "},
    {"smiley", 0x01, "☺"},
    {"bullet", 0x07, "•"},
    {"inverse_circle", 0x0A, "◙"},
    {"note", 0x0D, "♪"},
    {"right_pointer", 0x10, "►"},
    {"pilcrow", 0x14, "¶"},
    {"left_arrow", 0x1B, "←"},
    {"down_triangle", 0x1F, "▼"},
    {"space", 0x20, " "},
    {"ascii_A", 0x41, "A"},
    {"tilde", 0x7E, "~"},
    {"house", 0x7F, "⌂"},
    {"c_cedilla", 0x80, "Ç"},
    {"peseta", 0x9E, "₧"},
    {"light_shade", 0xB0, "░"},
    {"single_vertical", 0xB3, "│"},
    {"double_top_right", 0xBB, "╗"},
    {"single_top_right", 0xBF, "┐"},
    {"single_horizontal", 0xC4, "─"},
    {"double_bottom_left", 0xC8, "╚"},
    {"double_top_left", 0xC9, "╔"},
    {"double_horizontal", 0xCD, "═"},
    {"double_cross", 0xCE, "╬"},
    {"single_top_left", 0xDA, "┌"},
    {"full_block", 0xDB, "█"},
    {"upper_half", 0xDF, "▀"},
    {"alpha", 0xE0, "α"},
    {"micro", 0xE6, "µ"},
    {"degree", 0xF8, "°"},
    {"square", 0xFE, "■"},
    {"no_break_space", 0xFF, "\u00A0"},
};

class Cp437Glyph : public testing::TestWithParam<GlyphRow> {};

TEST_P(Cp437Glyph, MapsToUtf8) {
  EXPECT_EQ(cp437_to_utf8(GetParam().code), GetParam().utf8);
  std::string appended;
  append_cp437_utf8(appended, GetParam().code);
  EXPECT_EQ(appended, GetParam().utf8);
}

// The row names become test names, so they must be unique and hold nothing but letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Cp437Glyph, testing::ValuesIn(kGlyphs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Cp437, EveryCodeHasOneVisibleGlyph) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const std::string_view g = cp437_to_utf8(static_cast<uint8_t>(c));
    ASSERT_GE(g.size(), 1u) << c;
    ASSERT_LE(g.size(), 3u) << c;
    EXPECT_GE(static_cast<uint32_t>(cp437_to_unicode(static_cast<uint8_t>(c))), 0x20u) << c;
  }
}

TEST(Cp437, NoTwoCodesShareAGlyphExceptTheBlanks) {
  // 0x00 shows as 0x20's space; every other code has a glyph of its own.
  for (int a = 0; a < 256; ++a) {
    // Starting b above a compares each pair once and never a code with itself.
    for (int b = a + 1; b < 256; ++b) {
      if (a == 0x00 && b == 0x20) continue;
      EXPECT_NE(cp437_to_unicode(static_cast<uint8_t>(a)), cp437_to_unicode(static_cast<uint8_t>(b))) << a << " " << b;
    }
  }
}

TEST(Cp437, StringConversion) {
  // A hex escape takes in every hex digit that follows, so the space after \xBB also ends that
  // escape.
  EXPECT_EQ(cp437_string_to_utf8("\xC9\xCD\xBB Hi \x01"), "╔═╗ Hi ☺");
}

}  // namespace
}  // namespace quorin::platform
