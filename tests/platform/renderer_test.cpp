/*
 * Checks, mostly byte for byte, the escape sequences that turn a text-mode screen into terminal
 * output. The table tests pass attributes through style_for into sgr_from_reset and sgr_change.
 * The fixture tests write cells and cursor state into VideoMemory, flush the Renderer and read the
 * string it wrote. What an earlier flush left on the terminal (cells, colours, cursor position) is
 * what the next one is measured against, so the order of flushes matters. Time comes from a
 * VirtualClock that the tests advance or an IdleGate's block() moves on, which makes the timing
 * checks exact.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/idle.h"
#include "support/param_names.h"

namespace quorin::platform {
namespace {

// ---- attribute → SGR, from a reset state ----

struct SgrRow {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  // Low four bits are the foreground, bits 4 to 6 the background and bit 7 blink: 0x8C is blinking
  // bright red (12) on black (0).
  uint8_t attr;
  VideoMode mode;
  ColourDepth depth;
  const char* sgr;
};
using ::quorin::test::PrintTo;

constexpr auto C = VideoMode::Colour;
constexpr auto M = VideoMode::Monochrome;
constexpr auto T = ColourDepth::Truecolor;
constexpr auto A = ColourDepth::Ansi16;

// The attribute numbers colours with blue as 1 and red as 4, while SGR has red as 1 and blue as 4,
// so the bits are swapped on the way: 0x4E gives 93 (bright 3, yellow) on 41 (red). Colour 6 is
// brown, 170;85;0 in truecolour, not the even 170;170;0. The monochrome rows expect no colour
// codes at either depth; there 0x01 means underline and 0x70 reverse.
constexpr SgrRow kSgr[] = {
    {"grey_on_black_true", 0x07, C, T, "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
    {"grey_on_black_16", 0x07, C, A, "\x1b[0;37;40m"},
    {"white_on_blue_true", 0x1F, C, T, "\x1b[0;38;2;255;255;255;48;2;0;0;170m"},
    {"white_on_blue_16", 0x1F, C, A, "\x1b[0;97;44m"},
    {"brown_true", 0x06, C, T, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
    {"brown_16", 0x06, C, A, "\x1b[0;33;40m"},
    {"cyan_16", 0x03, C, A, "\x1b[0;36;40m"},
    {"magenta_16", 0x05, C, A, "\x1b[0;35;40m"},
    {"dark_grey_16", 0x08, C, A, "\x1b[0;90;40m"},
    {"yellow_on_red_16", 0x4E, C, A, "\x1b[0;93;41m"},
    {"black_on_cyan_16", 0x30, C, A, "\x1b[0;30;46m"},
    {"green_on_light_grey_16", 0x72, C, A, "\x1b[0;32;47m"},
    {"blink_bright_red_16", 0x8C, C, A, "\x1b[0;5;91;40m"},
    {"blink_bright_red_true", 0x8C, C, T, "\x1b[0;5;38;2;255;85;85;48;2;0;0;0m"},
    {"mono_normal", 0x07, M, T, "\x1b[0m"},
    {"mono_bold", 0x0F, M, A, "\x1b[0;1m"},
    {"mono_underline", 0x01, M, A, "\x1b[0;4m"},
    {"mono_bold_underline", 0x09, M, T, "\x1b[0;1;4m"},
    {"mono_reverse", 0x70, M, A, "\x1b[0;7m"},
    {"mono_reverse_blink", 0xF0, M, A, "\x1b[0;5;7m"},
    {"mono_blink", 0x87, M, A, "\x1b[0;5m"},
    {"mono_invisible", 0x00, M, A, "\x1b[0m"},
};

class SgrTable : public testing::TestWithParam<SgrRow> {};

TEST_P(SgrTable, FromReset) {
  const SgrRow& r = GetParam();
  EXPECT_EQ(sgr_from_reset(style_for(r.attr, r.mode), r.depth), r.sgr);
}

INSTANTIATE_TEST_SUITE_P(Table, SgrTable, testing::ValuesIn(kSgr),
                         [](const auto& row) { return std::string(row.param.name); });

// style_for gives 0x00 in monochrome a plain reset, so invisibility has to be asked for
// separately. 0x88 shows that the blink and bright bits do not make such a cell visible.
TEST(Sgr, InvisibleOnlyInMonochrome) {
  EXPECT_TRUE(attr_invisible(0x00, M));
  EXPECT_TRUE(attr_invisible(0x88, M));
  EXPECT_FALSE(attr_invisible(0x70, M));
  EXPECT_FALSE(attr_invisible(0x00, C));
}

// ---- the shortest change between two attributes ----

struct ChangeRow {
  const char* name;
  uint8_t from;
  uint8_t to;
  VideoMode mode;
  const char* sgr;
};

// Expected strings hold just the codes that differ, unless a reset is shorter. Turning bold off
// alone takes \x1b[0m (4 bytes) instead of \x1b[22m (5), but with underline to keep, a reset would
// need \x1b[0;4m (6), so 22 wins. In colour a reset would also have to set both colours again, so
// blink goes off with 25.
constexpr ChangeRow kChanges[] = {
    {"same", 0x1F, 0x1F, C, ""},
    {"foreground_only", 0x07, 0x0F, C, "\x1b[97m"},
    {"background_only", 0x07, 0x17, C, "\x1b[44m"},
    {"blink_on", 0x07, 0x87, C, "\x1b[5m"},
    {"blink_off", 0x87, 0x07, C, "\x1b[25m"},
    {"both_colours", 0x07, 0x1F, C, "\x1b[97;44m"},
    {"mono_bold_off_resets", 0x0F, 0x07, M, "\x1b[0m"},
    {"mono_bold_off_keeping_underline", 0x09, 0x01, M, "\x1b[22m"},
    {"mono_underline_on", 0x07, 0x01, M, "\x1b[4m"},
    {"mono_many_off_resets", 0x89, 0x07, M, "\x1b[0m"},
};

class SgrChange : public testing::TestWithParam<ChangeRow> {};

TEST_P(SgrChange, Shortest) {
  const ChangeRow& r = GetParam();
  EXPECT_EQ(sgr_change(style_for(r.from, r.mode), style_for(r.to, r.mode), A), r.sgr);
}

INSTANTIATE_TEST_SUITE_P(Table, SgrChange, testing::ValuesIn(kChanges),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- frames ----

class RendererTest : public testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the screen, clock and string
  // handed to the renderer exist for its whole life.
  VideoMemory video;
  VirtualClock clock;
  std::string out;
  Renderer renderer{video, clock, OutputSink::to_string(&out), Renderer::Options{ColourDepth::Ansi16}};

  // Flushes and returns what was written by that flush alone.
  std::string flush() {
    out.clear();
    renderer.flush();
    return out;
  }
  void put(int row, int col, const char* text, uint8_t attr = 0x07) {
    // Writes straight into video memory with 0-based row and column, without clipping or wrapping.
    // The cast keeps bytes above 0x7F, such as 0xC9, as character codes where char is signed.
    for (int i = 0; text[i] != 0; ++i) video.cell(row, col + i) = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  // A first full frame, with the cursor hidden so that only cells are written after it.
  void settle() {
    // Rows run from 0 to 24, so row 25 is just below the screen.
    video.set_cursor(25, 0);
    flush();
  }
};

TEST_F(RendererTest, FirstFlushClearsAndWritesEveryRow) {
  put(0, 0, "Hello");
  video.set_cursor(25, 0);
  const std::string s = flush();
  // rfind with position 0 can match at the start only, so a result of 0 means "begins with this".
  ASSERT_EQ(s.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[37;40mHello", 0), 0u) << s;
  // Terminal rows count from 1. Row 1 is covered by the prefix above; the others must each be
  // addressed and written at full width, blanks included.
  for (int row = 2; row <= 25; ++row) {
    EXPECT_NE(s.find("\x1b[" + std::to_string(row) + "H" + std::string(80, ' ')), std::string::npos) << row;
  }
  EXPECT_TRUE(s.ends_with("\x1b[?25l"));
}

TEST_F(RendererTest, UnchangedFrameWritesNothing) {
  settle();
  EXPECT_EQ(flush(), "");
  EXPECT_EQ(flush(), "");
  // Flushes that find nothing to write are not counted as frames.
  EXPECT_EQ(renderer.frames_written(), 1u);
}

struct DiffRow {
  const char* name;
  int row;
  int col;
  const char* text;
  uint8_t attr;
  const char* expected;
};

// Positions are 0-based here and 1-based in the output: row 10, column 20 becomes 11;21. A column
// of 1 is left out, and so is the whole position at home. Attribute 0x07 needs no SGR because the
// first frame left those colours in force, whereas 0x1F does. Bytes are code page 437 and come out
// as UTF-8, so 0x01 is a face and not a control character.
constexpr DiffRow kDiffs[] = {
    {"one_cell", 10, 20, "X", 0x07, "\x1b[11;21HX"},
    {"home_cell", 0, 0, "X", 0x07, "\x1b[HX"},
    {"column_one", 4, 0, "X", 0x07, "\x1b[5HX"},
    {"one_cell_new_colour", 10, 20, "X", 0x1F, "\x1b[11;21H\x1b[97;44mX"},
    {"a_run", 3, 5, "abc", 0x07, "\x1b[4;6Habc"},
    {"box_drawing", 1, 1, "\xC9\xCD\xBB", 0x07, "\x1b[2;2H╔═╗"},
    {"control_glyph", 1, 1, "\x01", 0x07, "\x1b[2;2H☺"},
};

class RendererDiff : public RendererTest, public testing::WithParamInterface<DiffRow> {};

TEST_P(RendererDiff, WritesOnlyTheChangedCells) {
  settle();
  const DiffRow& r = GetParam();
  put(r.row, r.col, r.text, r.attr);
  EXPECT_EQ(flush(), r.expected);
  // The flush before must have recorded the cells as shown, or they would be sent again here.
  EXPECT_EQ(flush(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, RendererDiff, testing::ValuesIn(kDiffs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RendererTest, ShortGapsAreRewrittenAndLongOnesSkipped) {
  settle();
  put(2, 10, "X");
  put(2, 12, "Y");  // one unchanged space between: cheaper to rewrite it than to move
  put(2, 30, "Z");  // far on: a relative move
  // After X the cursor is at column 11, and one space is shorter than the three bytes of \x1b[C.
  // After Y it is at 13, so Z at 30 is 17 further on: \x1b[17C takes 5 bytes, against 17 spaces or
  // the 7 bytes of \x1b[3;31H.
  EXPECT_EQ(flush(), "\x1b[3;11HX Y\x1b[17CZ");
}

TEST_F(RendererTest, TheLastColumnForgetsThePosition) {
  settle();
  put(5, 79, "A");
  put(6, 0, "B");
  // After a character in column 80 terminals can hold the cursor there with a wrap pending, so its
  // place cannot be relied on. B is therefore addressed outright, not written on from A.
  EXPECT_EQ(flush(), "\x1b[6;80HA\x1b[7HB");
}

TEST_F(RendererTest, MonochromeInvisibleCellsAreSpaces) {
  video.set_mode(VideoMode::Monochrome);
  settle();
  put(0, 0, "S", 0x00);
  put(0, 1, "U", 0x01);
  // S counts as a changed cell and is sent, but as a space, so its letter never reaches the
  // terminal. It needs no SGR, since its style equals the normal one already in force.
  EXPECT_EQ(flush(), "\x1b[H \x1b[4mU");
}

TEST_F(RendererTest, ModeChangeRedrawsEverything) {
  settle();
  // No cell changes here; the same attributes just look different in the new mode, so comparing
  // cells alone would miss it.
  video.set_mode(VideoMode::Monochrome);
  const std::string s = flush();
  EXPECT_EQ(s.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(s.find("\x1b[37;40m"), std::string::npos);  // no colours in mode 7
}

// ---- the cursor ----

TEST_F(RendererTest, CursorIsPlacedShapedAndShown) {
  video.set_cursor(5, 10);
  const std::string first = flush();
  // The order is position, shape, then show, so the cursor does not appear in an old place or
  // shape.
  EXPECT_TRUE(first.ends_with("\x1b[6;11H\x1b[3 q\x1b[?25h")) << first;
  EXPECT_EQ(flush(), "");

  struct Step {
    const char* name;
    int row;
    int col;
    CursorShape shape;
    const char* expected;
  };
  // Each step starts from where the one before left the cursor, so the rows cannot be reordered.
  // The shortest move wins: two columns right costs 2 bytes as spaces, while five cost 4 as
  // \x1b[5C against 5 spaces. Coming back from off screen needs no move, since the terminal's
  // cursor is still at row 20, column 3.
  const Step steps[] = {
      {"right_two_rewrites_the_spaces", 5, 12, CursorShape::Normal, "  "},
      {"right_five_moves", 5, 17, CursorShape::Normal, "\x1b[5C"},
      {"elsewhere", 20, 3, CursorShape::Normal, "\x1b[21;4H"},
      {"insert_shape", 20, 3, CursorShape::Insert, "\x1b[1 q"},
      {"off_screen_hides", 25, 0, CursorShape::Insert, "\x1b[?25l"},
      {"stays_hidden", 30, 0, CursorShape::Insert, ""},
      {"back_on_screen", 20, 3, CursorShape::Insert, "\x1b[?25h"},
      {"normal_shape", 20, 3, CursorShape::Normal, "\x1b[3 q"},
      {"left_one", 20, 2, CursorShape::Normal, "\x1b[D"},
      {"up_one", 19, 2, CursorShape::Normal, "\x1b[A"},
  };
  for (const Step& s : steps) {
    video.set_cursor(s.row, s.col);
    video.set_cursor_shape(s.shape);
    EXPECT_EQ(flush(), s.expected) << s.name;
  }
}

TEST_F(RendererTest, CursorReturnsAfterCellsAreWritten) {
  video.set_cursor(0, 0);
  flush();
  put(10, 20, "X");
  // The cursor itself did not move in video memory, but writing X dragged the terminal's cursor
  // along, so it must be put back.
  EXPECT_EQ(flush(), "\x1b[11;21HX\x1b[H");
}

// ---- terminal size ----

TEST_F(RendererTest, TooSmallShowsAMessageAndRedrawsOnGrowth) {
  settle();
  // Wide enough but one row short of 24. The message is 119 characters long, so it fits on one
  // 120-column line and can be searched for unbroken.
  renderer.set_size({120, 23});
  const std::string msg = flush();
  EXPECT_NE(msg.find("QUORIN needs a terminal of at least 80x24; this one is 120x23. Please enlarge the window. In "
                     "tmux: tmux set status off."),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find("\x1b[?25l"), std::string::npos);
  EXPECT_TRUE(renderer.too_small());

  put(0, 0, "changed");
  video.set_cursor(3, 3);
  EXPECT_EQ(flush(), "");  // no frames while too small

  renderer.set_size({100, 30});
  // Changes made while the message was up were not sent, so growth has to draw the whole screen
  // from video memory, over the message.
  const std::string frame = flush();
  EXPECT_EQ(frame.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(frame.find("changed"), std::string::npos);
  EXPECT_TRUE(frame.ends_with("\x1b[4;4H\x1b[3 q\x1b[?25h")) << frame;
  EXPECT_EQ(flush(), "");
}

// An 80x24 terminal shows screen rows 1..24, with row 0 over row 1 while the program asks for it
// and for a while after it changed.
TEST_F(RendererTest, TwentyFourRowsShowTheTerminalWindowAndRowZeroWhenWanted) {
  // With 24 rows, screen row n lands on terminal row n, one higher than on a full-size terminal:
  // screen row 24 is written at \x1b[24H, and its column 4 becomes 24;5. Rows 0 and 1 share
  // terminal row 1.
  renderer.set_size({80, 24});
  video.set_top_row_shown(false);
  put(0, 0, "STATUS");
  put(1, 0, "first");
  put(24, 0, "last");
  video.set_cursor(24, 4);
  std::string s = flush();
  EXPECT_NE(s.find("\x1b[H\x1b[2J\x1b[37;40mSTATUS"), std::string::npos) << s;  // just changed: in sight
  EXPECT_EQ(s.find("first"), std::string::npos) << s;
  EXPECT_NE(s.find("\x1b[24Hlast"), std::string::npos) << s;
  EXPECT_EQ(s.find("\x1b[25H"), std::string::npos) << s;
  EXPECT_TRUE(s.ends_with("\x1b[24;5H\x1b[3 q\x1b[?25h")) << s;

  // The boundary is exact: one nanosecond before the delay ends row 0 still covers row 1, and at
  // the full delay row 1 comes back without any cell having changed.
  clock.advance_ns(Renderer::kTopRowFlashNs - 1);
  EXPECT_EQ(flush(), "");
  clock.advance_ns(1);
  s = flush();
  EXPECT_NE(s.find("first"), std::string::npos) << s;  // the status row goes out of sight
  EXPECT_EQ(flush(), "");

  video.set_top_row_shown(true);  // the menus open
  s = flush();
  EXPECT_NE(s.find("STATUS"), std::string::npos) << s;
  // While the program asks for the row, the delay does not apply, however long it stays.
  clock.advance_ns(2 * Renderer::kTopRowFlashNs);
  EXPECT_EQ(flush(), "");
  video.set_cursor(1, 0);  // a cursor under the status row is hidden
  EXPECT_TRUE(flush().ends_with("\x1b[?25l"));

  video.set_top_row_shown(false);
  // The two trailing spaces overwrite the rest of STATUS, which is six letters long.
  put(0, 0, "DIAL  ");  // a status word comes into sight when it changes
  s = flush();
  EXPECT_NE(s.find("DIAL"), std::string::npos) << s;

  renderer.set_size({80, 25});  // a full-size terminal shows all 25 rows again
  s = flush();
  EXPECT_NE(s.find("first"), std::string::npos) << s;
  EXPECT_NE(s.find("\x1b[25Hlast"), std::string::npos) << s;
}

TEST_F(RendererTest, TooSmallMessageWrapsAtWords) {
  renderer.set_size({20, 10});
  const std::string msg = flush();
  // "QUORIN needs a" takes 14 columns and " terminal" would make 23, more than the 20 there are,
  // so the break comes before that word.
  EXPECT_NE(msg.find("\x1b[1HQUORIN needs a"), std::string::npos) << msg;
  EXPECT_NE(msg.find("\x1b[2Hterminal of at"), std::string::npos) << msg;
  EXPECT_NE(msg.find("20x10."), std::string::npos) << msg;
  renderer.set_size({20, 11});  // another small size: the message again, with the new size
  EXPECT_NE(flush().find("20x11."), std::string::npos);
}

TEST_F(RendererTest, ChangeCheckForcesAFullRedraw) {
  settle();
  bool changed = true;
  // Answers true once and false from then on, as a flag that is cleared by reading it would. The
  // second flush thus finds nothing to do.
  renderer.set_change_check([&] { return std::exchange(changed, false); });
  const std::string s = flush();
  EXPECT_EQ(s.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(flush(), "");
}

TEST_F(RendererTest, FullRedrawWritesEverythingAtOnce) {
  settle();
  out.clear();
  // Writes on its own, with no flush() after it and although no cell changed.
  renderer.full_redraw();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_TRUE(out.ends_with("\x1b[?25l"));
}

TEST_F(RendererTest, TruecolourFrame) {
  // Set before the first frame, so that frame already puts truecolour values in force and the
  // later change is made from them.
  renderer.set_colour_depth(ColourDepth::Truecolor);
  settle();
  put(1, 1, "X", 0x1E);
  EXPECT_EQ(flush(), "\x1b[2;2H\x1b[38;2;255;255;85;48;2;0;0;170mX");
}

// ---- frame rate and the idle gate ----

TEST_F(RendererTest, MaybeFlushWaitsSixteenMilliseconds) {
  // The interval counts from this frame. The clock stands still until the test moves it, so A is
  // held at 0 and at one nanosecond short, and goes at the full interval.
  settle();
  put(0, 0, "A");
  out.clear();
  renderer.maybe_flush();
  EXPECT_EQ(out, "");
  clock.advance_ns(Renderer::kFrameIntervalNs - 1);
  renderer.maybe_flush();
  EXPECT_EQ(out, "");
  clock.advance_ns(1);
  renderer.maybe_flush();
  EXPECT_EQ(out, "\x1b[HA");
}

TEST_F(RendererTest, IdleGateFlushesBeforeBlockingAndFromThePollHook) {
  IdleGate gate(clock);
  renderer.attach(gate);
  settle();
  put(0, 0, "A");
  out.clear();
  // Blocking is the moment to draw, since nothing else will be sent while the program sleeps.
  gate.block();
  EXPECT_EQ(out, "\x1b[HA");

  put(0, 1, "B");
  out.clear();
  clock.advance_ns(Renderer::kFrameIntervalNs);
  // The frame can also come from activity() calls, for a program that is busy and does not block;
  // 64 of them are enough to reach the hook. B needs no move because A left the cursor in front of
  // it.
  for (int i = 0; i < 64; ++i) gate.activity();
  EXPECT_EQ(out, "B");

  // After this neither path may draw, even with the interval over and a changed cell waiting.
  renderer.detach();
  put(0, 2, "C");
  out.clear();
  gate.block();
  clock.advance_ns(Renderer::kFrameIntervalNs);
  for (int i = 0; i < 64; ++i) gate.activity();
  EXPECT_EQ(out, "");
}

// Under a stream the frame waits for the interval; once the output pauses it goes at once, so the
// end of a flood (a prompt after it) shows without waiting out the interval.
TEST_F(RendererTest, AFrameHeldBackGoesOnceTheOutputPauses) {
  IdleGate gate(clock);
  renderer.attach(gate);
  clock.advance_ns(1);
  settle();
  const uint64_t start = clock.monotonic_ns();
  // A stream: something new is drawn before every wait, and each wait ends a moment later.
  std::string drawn;
  for (int col = 0; clock.monotonic_ns() - start < Renderer::kFrameIntervalNs; ++col) {
    put(0, col, "x");
    drawn += "x";
    out.clear();
    // Half the quiet time, so each wait ends before the output counts as paused and only the
    // interval can release the frame.
    gate.wake_at(WakeSlot::Keyboard, clock.monotonic_ns() + Renderer::kQuietNs / 2);
    gate.block();
    ASSERT_EQ(out, "") << col;
  }
  // The interval is over: the next wait shows the stream so far.
  gate.block();
  EXPECT_EQ(out, "\x1b[H" + drawn);

  // The output stops: the frame after it comes one quiet moment later, well within the interval.
  put(1, 0, "end");
  out.clear();
  const uint64_t last = clock.monotonic_ns();
  // The first wait runs to the end of the quiet time without drawing, and the next one draws. The
  // clock check below shows that the two together take exactly kQuietNs.
  gate.block();
  EXPECT_EQ(out, "");
  gate.block();
  EXPECT_EQ(out, "\x1b[2Hend");
  EXPECT_EQ(clock.monotonic_ns() - last, Renderer::kQuietNs);

  // Nothing to draw: no wake-ups to look again.
  out.clear();
  gate.block();
  EXPECT_EQ(out, "");
  renderer.detach();
}

TEST(RendererHeadless, WritesNothing) {
  VideoMemory video;
  VirtualClock clock;
  // With no sink even a forced redraw must leave both counters at zero.
  Renderer renderer(video, clock, OutputSink::none());
  renderer.flush();
  renderer.full_redraw();
  EXPECT_EQ(renderer.frames_written(), 0u);
  EXPECT_EQ(renderer.bytes_written(), 0u);
}

TEST(RendererEnvironment, ColourDepthFromColorterm) {
  struct Row {
    const char* value;
    ColourDepth depth;
  };
  // Only the two exact words select truecolour; an empty, unknown or unset variable falls back to
  // 16 colours. The null row stands for unset and must be passed neither to setenv nor to the
  // stream below.
  const Row rows[] = {{"truecolor", ColourDepth::Truecolor}, {"24bit", ColourDepth::Truecolor},
                      {"", ColourDepth::Ansi16}, {"yes", ColourDepth::Ansi16}, {nullptr, ColourDepth::Ansi16}};
  for (const Row& r : rows) {
    if (r.value) {
      setenv("COLORTERM", r.value, 1);
    } else {
      unsetenv("COLORTERM");
    }
    EXPECT_EQ(colour_depth_from_environment(), r.depth) << (r.value ? r.value : "(unset)");
  }
  // The environment belongs to the whole process, so the last value must not reach later tests.
  unsetenv("COLORTERM");
}

}  // namespace
}  // namespace quorin::platform
