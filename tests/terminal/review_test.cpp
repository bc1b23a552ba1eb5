#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/capture.h"
#include "terminal/terminal_fixture.h"

namespace quorin::terminal {
namespace {

constexpr const char* kBeginning = "*** Beginning of Buffer ***";
constexpr const char* kEnd = "*** End of Buffer ***";

class ReviewTest : public TerminalFixture {
 public:
  void SetUp() override {
    TerminalFixture::SetUp();
    snapshots_.clear();
    // ALT-X, caught inside the key reader, takes a picture of the review window's text rows.
    core::hooks().exit_program = [this] {
      std::vector<std::string> rows;
      for (int r = 2; r <= 17; ++r) {
        std::string t = vm_.text_at(r, 1, 78);
        const size_t end = t.find_last_not_of(' ');
        rows.push_back(end == std::string::npos ? "" : t.substr(0, end + 1));
      }
      snapshots_.push_back(rows);
      notices_.push_back(vm_.row_bytes(24));
    };
  }
  static void capture(const std::string& bytes) {
    for (char c : bytes) capture_byte(static_cast<uint8_t>(c));
  }
  // "L0001\r\n" ..: numbered lines of seven bytes.
  static std::string lines(int first, int count) {
    std::string out;
    for (int i = first; i < first + count; ++i) out += "L" + std::to_string(10000 + i).substr(1) + "\r\n";
    return out;
  }
  // The last row that shows anything, and the row `above` rows higher.
  static std::pair<std::string, std::string> last(const std::vector<std::string>& rows, int above) {
    int i = static_cast<int>(rows.size()) - 1;
    while (i > 0 && rows[static_cast<size_t>(i)].empty()) --i;
    const int j = i - above;
    return {rows[static_cast<size_t>(i)], j >= 0 ? rows[static_cast<size_t>(j)] : "?"};
  }

  std::vector<std::vector<std::string>> snapshots_;
  std::vector<std::string> notices_;
};

TEST_F(ReviewTest, AnEmptyBufferShowsBothMarkers) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  type("<altx><esc>");
  review_capture();
  ASSERT_EQ(snapshots_.size(), 1u);
  EXPECT_EQ(snapshots_[0][0], kBeginning);
  EXPECT_EQ(snapshots_[0][1], "");
  EXPECT_EQ(snapshots_[0][2], kEnd);
  EXPECT_NE(notices_[0].find("DISPLAY: HOME = top, END = bottom, PAGE_UP = \x18, PAGE_DN = \x19, ESC exits."),
            std::string::npos);
  // Closed again: the screen and the message line as they were.
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(24), "");
  EXPECT_FALSE(screen::dialog_state().notice_open);
}

TEST_F(ReviewTest, Paging) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  capture(lines(1, 40));
  const size_t head = capture_state().head, write = capture_state().write;
  type("<altx><pgdn><altx><pgdn><altx><pgup><altx><home><altx><end><altx>x<f1><esc>");
  review_capture();
  struct Expected {
    const char* after;
    std::string last, above;  // the last row shown, and the row `rows_above` higher
    int rows_above;
  };
  const Expected expected[] = {
      {"opening", "L0014", kBeginning, 14},
      {"PgDn", "L0028", "L0015", 13},
      {"PgDn at the end", kEnd, "L0040", 2},
      // Back 28 lines counted by their CRs, from the end: the page starts at L0013's CR.
      {"PgUp", "L0026", "L0014", 12},
      {"Home", "L0014", kBeginning, 14},
      {"End", kEnd, "L0028", 14},
  };
  ASSERT_EQ(snapshots_.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].after);
    const auto [shown, above] = last(snapshots_[i], expected[i].rows_above);
    EXPECT_EQ(shown, expected[i].last);
    EXPECT_EQ(above, expected[i].above);
  }
  // Other keys were ignored; the ring and the file are as they were.
  EXPECT_EQ(capture_state().head, head);
  EXPECT_EQ(capture_state().write, write);
  EXPECT_EQ(file("CAP.TXT"), "");
}

TEST_F(ReviewTest, ReadsAcrossTheEndOfTheRing) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  capture(lines(1, 2000));  // 12000 bytes: the ring has gone round
  ASSERT_LT(capture_state().write, capture_state().head);
  type("<end><altx><home><altx><esc>");
  review_capture();
  ASSERT_EQ(snapshots_.size(), 2u);
  EXPECT_EQ(last(snapshots_[0], 2), std::make_pair(std::string(kEnd), std::string("L2000")));
  // The oldest line not yet in the file follows the last one written.
  const std::string written = file("CAP.TXT");
  const std::string next_line = lines(static_cast<int>(written.size() / 7) + 1, 1);
  EXPECT_EQ(last(snapshots_[1], 13).second, next_line.substr(0, 5));
  EXPECT_EQ(last(snapshots_[1], 14).second, kBeginning);
}

TEST_F(ReviewTest, NothingWithoutACapture) {
  type("x");
  review_capture();
  EXPECT_EQ(keyboard_.scripted(), 0u);
  EXPECT_FALSE(screen::dialog_state().notice_open);
  EXPECT_EQ(screen::read_key(), 'x');
}

TEST_F(ReviewTest, AltLInTheTerminal) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  arrive("hello\r\n");
  type_later("<altl><altx><esc>", 200);
  scroll_lock_later(1000);
  EXPECT_EQ(terminal_session(), 255);
  ASSERT_EQ(snapshots_.size(), 1u);
  EXPECT_EQ(snapshots_[0][1], "hello");
  EXPECT_EQ(snapshots_[0][3], kEnd);
  EXPECT_EQ(row(1), "hello");
}

}  // namespace
}  // namespace quorin::terminal
