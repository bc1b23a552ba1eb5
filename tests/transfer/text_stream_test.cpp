// The unpaced writer draws only what can still be seen: the screen it leaves, and the one a
// pause shows, are those of drawing every character.
#include <gtest/gtest.h>

#include "ascii_fixture.h"
#include "transfer/text_stream.h"

namespace quorin::transfer::test {
namespace {

// Checks first the arithmetic that picks where drawing may start, then whole screens produced by
// SHOW. The screen tests wrap the carrier_watch hook, which the program polls while it runs, to
// copy the screen at a moment when run() has not yet returned. One compares SHOW with and without
// XS on the same file; the other stops the output with XOFF and looks at what is drawn by then.
constexpr uint16_t kEnterWord = 0x1C0D;

// The start is one past the line feed that is `rows` from the end, or 0 if there are fewer. In the
// first case the line feeds are at 1, 3, 5 and 7; the third from the end is at 3, giving 4.
TEST(VisibleStart, AfterTheLineFeedThatBeginsTheLastRows) {
  struct Case {
    std::string bytes;
    int rows;
    size_t start;
  } cases[] = {
      {"A\nB\nC\nD\n", 3, 4},  // C, D and the empty row the cursor stands on
      {"A\nB\nC\nD", 3, 2},
      {"A\nB\n", 3, 0},
      {"", 3, 0},
      {"\n\n\n", 3, 1},
      {"\n\n\n\n", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(visible_start(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.rows), c.start);
  }
}

class TextStreamTest : public AsciiTest {
 protected:
  // The screen while the "HIT ANY KEY" pause stands, after SHOW with `words`.
  std::string screen_after_show(const std::string& words) {
    std::string shown;
    auto carrier_watch = core::hooks().carrier_watch;
    core::hooks().carrier_watch = [&, carrier_watch] {
      // Each poll during the pause overwrites the copy, so the last one counts.
      if (vm.row_text(24).find("HIT ANY KEY") != std::string::npos) shown = screen_text();
      return carrier_watch();
    };
    // The key is queued before run(), which returns only after the pause has ended.
    type_at(100000, kEnterWord);
    EXPECT_EQ(run("SHOW " + words), core::kStatusDone);
    // The wrapper refers to the local `shown`, so it must be removed before this method returns.
    core::hooks().carrier_watch = carrier_watch;
    return shown;
  }
};

TEST_F(TextStreamTest, TheScreenLeftIsThatOfDrawingEveryCharacter) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "line " + std::to_string(i) + (i % 7 == 0 ? "\tand a tab" : "") + "\r\n";
    // A wrapped line takes several rows, so a start found by counting line feeds can only be
    // early, not late.
    if (i % 50 == 0) text += std::string(150, 'w') + "\r\n";  // wraps
  }
  text += "last line without an end";
  write_text("L.TXT", text);
  const std::string every_character = screen_after_show(dos("L.TXT") + " XS");
  const std::string streamed = screen_after_show(dos("L.TXT"));
  // Two empty captures would also be equal, so the text is checked before the comparison.
  EXPECT_NE(streamed.find("line 2999"), std::string::npos) << streamed;
  EXPECT_NE(streamed.find("last line without an end"), std::string::npos);
  EXPECT_EQ(streamed, every_character);
}

TEST_F(TextStreamTest, APauseShowsWhatHasGoneOutSoFar) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\r\n";
  write_text("L.TXT", text);
  core::program_state().output_mask = core::kChannelLocal | core::kChannelRemote;
  core::program_state().input_mask = core::kChannelLocal | core::kChannelRemote;
  size_t line_feeds = 0;
  fake_line.responder = [&](quorin::test::FakeDriver&, uint8_t b) {
    if (b == '\n' && ++line_feeds == 500) {
      fake_line.arrive({ascii::kXoff});
      fake_line.arrive({ascii::kXon}, 100);
    }
  };
  std::string paused;
  auto carrier_watch = core::hooks().carrier_watch;
  core::hooks().carrier_watch = [&, carrier_watch] {
    // Only the first poll from tick 50 on is kept, a moment meant to fall before the XON.
    if (paused.empty() && ticks() >= 50) paused = screen_text();
    return carrier_watch();
  };
  EXPECT_EQ(run("SHOW " + dos("L.TXT")), core::kStatusDone);
  EXPECT_NE(paused.find("line 499"), std::string::npos) << paused;
  EXPECT_EQ(paused.find("line 500"), std::string::npos) << paused;
  // The pause neither loses nor repeats a line.
  EXPECT_EQ(line_feeds, 1000u);
}

}  // namespace
}  // namespace quorin::transfer::test
