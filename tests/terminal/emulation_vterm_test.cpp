// The VT100 emulation against libvterm, on sequences where both terminals behave alike:
// cursor movement, erasing, the scrolling region, index and reverse index, line ends. (Where this
// terminal is meant to differ — ESC 8 writing the saved cell, colours, EMUL ERR, the erase fill,
// the pending wrap at the right margin, so nothing is written into the bottom right corner —
// there are no rows here.)
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "core/config_record.h"
#include "core/program_state.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "terminal/emulation.h"

namespace quorin::terminal {
namespace {

struct Case {
  const char* name;
  std::string bytes;
};
using ::quorin::test::PrintTo;

const Case kCases[] = {
    {"text and line ends", "hello\r\nworld\rW\n\tx\by"},
    {"absolute positions", "\x1b[5;10Ha\x1b[1;1Hb\x1b[24;79Hc\x1b[12;40Hd\x1b[1;80He"},
    {"relative moves", "\x1b[10;10H\x1b[3Aa\x1b[2Bb\x1b[5Cc\x1b[4Dd\x1b[Ae"},
    {"moves stop at the edges", "\x1b[2;2H\x1b[99A1\x1b[99D2\x1b[99B3\x1b[1;1H\x1b[99C4"},
    {"erase to the end of the screen", "aaaaaaaa\r\nbbbbbbbb\r\ncccccccc\x1b[2;4H\x1b[J"},
    {"erase to the start of the screen", "aaaaaaaa\r\nbbbbbbbb\r\ncccccccc\x1b[2;4H\x1b[1J"},
    {"erase the screen", "aaaaaaaa\r\nbbbbbbbb\x1b[2;4H\x1b[2J"},
    {"erase lines", "abcdefgh\x1b[1;4H\x1b[K\r\nabcdefgh\x1b[2;4H\x1b[1K\r\nabcdefgh\x1b[2K"},
    {"scrolling at the bottom", "\x1b[24;1Hlast\n\rnew\nnewer"},
    {"region scrolls alone",
     "\x1b[1;1Htop\x1b[24;1Hbottom\x1b[5;10r\x1b[10;1Hten\nbelow\n\nagain"},
    {"index and reverse index", "\x1b[3;20r\x1b[20;1Hx\x1b" "D" "y\x1b[3;1Hz\x1bM" "w\x1b[10;5H\x1b" "Dq\x1bMr"},
    {"next line", "\x1b[5;5Habc\x1b" "Edef"},
    {"save and move", "\x1b[7;7Hsave\x1b[1;1Hhome"},
    {"wrap then more text", std::string(85, 'w') + "\r\n" + std::string(80, 'v') + "u"},
};

class VtermDifferential : public ::testing::TestWithParam<Case> {};

TEST_P(VtermDifferential, SameScreenAndCursor) {
  platform::VirtualClock clock{0};
  platform::IdleGate gate{clock};
  platform::VideoMemory video;
  test::FakeDriver line;
  platform::install_pc(clock, gate);
  platform::pc().video = &video;
  core::reset_settings_state();
  core::active_settings().emulation = kEmulationVt100;
  serial::reset_line_state();
  core::program_state().driver = &line;
  serial::reset_timers();
  reset_emulation();
  video.set_cursor(kTopRow, 0);

  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);

  const std::string& bytes = GetParam().bytes;
  for (char c : bytes) display_char(static_cast<uint8_t>(c));
  vterm_input_write(vt, bytes.data(), bytes.size());

  for (int r = 0; r < 24; ++r) {
    std::string theirs;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      theirs += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
    }
    EXPECT_EQ(video.row_bytes(r + 1), theirs) << "row " << r + 1;
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  // libvterm holds a wrap pending at the right margin; this terminal wraps at once.
  if (pos.col < 79) {
    EXPECT_EQ(video.cursor_row(), pos.row + 1);
    EXPECT_EQ(video.cursor_col(), pos.col);
  }
  vterm_free(vt);
  platform::pc().video = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Vt100, VtermDifferential, ::testing::ValuesIn(kCases),
                         [](const auto& row) {
                           std::string name;
                           for (const char* p = row.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace
}  // namespace quorin::terminal
