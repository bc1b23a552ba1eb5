// The terminfo entries the README advises for the host (xterm, vt102, ansi), through the ANSI
// emulation: a screen built from each entry's own strings — positioning, scrolling region,
// insert and delete, erases, renditions, line drawing, the alternate screen — is drawn by the
// emulation and by libvterm, and the two must agree cell for cell.
#include <vterm.h>

#include <gtest/gtest.h>

#include <string>

#include "core/config_record.h"
#include "platform/cp437.h"
#include "platform/video_memory.h"
#include "support/fake_driver.h"
#include "support/test_world.h"
#include "terminal/ansi_emulation.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

// Last: its capability macros (bell, lines, columns ...) would rename what the others declare.
#include <term.h>

namespace quorin::terminal {
namespace {

// A capability's string with its parameters put in, or "" when the entry has none.
std::string cap(const char* name, long p1 = 0, long p2 = 0) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return tiparm(s, p1, p2);
}

uint8_t mono_attr(const VTermScreenCell& cell) {
  uint8_t a = cell.attrs.reverse ? 0x70 : (cell.attrs.underline ? 0x01 : 0x07);
  if (cell.attrs.bold) a |= 0x08;
  if (cell.attrs.blink) a |= 0x80;
  return a;
}

// What a full-screen program does with an entry: everything but the line drawing, which the
// ansi entry does with the PC's own codes (compared on its own below).
std::string screen_script() {
  std::string s = cap("clear");
  s += cap("cup", 1, 3) + "a" + cap("csr", 1, 9) + cap("cup", 8, 0) + "b\n\n\nc" + cap("csr", 0, 23);
  s += cap("cup", 12, 0) + "0123456789" + cap("cup", 12, 2) + cap("ich", 3) + "ins" + cap("cup", 12, 1) + cap("dch", 2);
  s += cap("cup", 12, 8) + cap("ech", 2) + cap("hpa", 40) + "h" + cap("vpa", 15) + "v";
  s += cap("cup", 3, 0) + "line3" + cap("cup", 4, 0) + "line4" + cap("cup", 3, 0) + cap("il", 2) + cap("cup", 6, 0) + cap("dl1");
  s += cap("cup", 20, 0) + "x" + cap("rep", 'y', 6) + cap("indn", 2) + cap("rin", 1);
  s += cap("cup", 17, 0) + cap("bold") + "B" + cap("sgr0") + cap("rev") + "R" + cap("sgr0") + cap("smul") + "U" + cap("sgr0");
  if (char* sgr = tigetstr("sgr"); sgr != nullptr && sgr != reinterpret_cast<char*>(-1)) {
    s += std::string(tiparm(sgr, 1L, 1L, 0L, 0L, 0L, 1L, 0L, 0L, 0L)) + "S";  // standout, underline, bold
  }
  s += cap("sgr0") + cap("blink") + "K" + cap("sgr0");
  s += cap("cup", 18, 10) + "erase me" + cap("cup", 18, 14) + cap("el") + cap("cup", 19, 0) + "left" + cap("cup", 19, 2) + cap("el1");
  s += cap("cup", 10, 5) + cap("sc") + cap("cup", 0, 0) + cap("rc") + "saved";
  s += cap("smcup") + cap("clear") + "alternate" + cap("rmcup");
  s += cap("cup", 23, 70) + cap("ed");
  return s;
}

class Terminfo : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    fake_line = test::FakeDriver();
    core::active_settings().emulation = kEmulationAnsi;
    core::config().video_mode = 7;
    emulation_state().received_attr = 0x07;
    emulation_state().echo_attr = 0x07;
    vm.clear();
    vm.set_cursor(kTopRow, 0);
  }
  void feed(const std::string& bytes) {
    for (char c : bytes) display_char(static_cast<uint8_t>(c));
  }
};

// Each advised TERM entry, loaded for the test.
class AdvisedEntries : public Terminfo, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Terminfo::SetUp();
    int error = 0;
    ASSERT_EQ(setupterm(GetParam(), -1, &error), 0) << "no terminfo entry";
    loaded_ = true;
    set_host_charset_utf8(!pc_codes());
  }
  void TearDown() override {
    if (loaded_) del_curterm(cur_term);
    Terminfo::TearDown();
  }
  bool pc_codes() const { return std::string(GetParam()) == "ansi"; }
  bool loaded_ = false;
};

TEST_P(AdvisedEntries, AdvisedEntriesDrawAsLibvtermDraws) {
  const std::string script = screen_script();
  ASSERT_GT(script.size(), 200u);
  feed(script);

  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, script.data(), script.size());
  for (int r = 0; r < 24; ++r) {
    std::string ours, theirs;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      const platform::Cell mine = vm.cells[r + 1][c];
      const char glyph = cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
      ours += static_cast<char>(mine.ch);
      theirs += glyph;
      if (mine.ch != ' ' || glyph != ' ') {
        EXPECT_EQ(mine.attr, mono_attr(cell)) << "row " << r + 1 << " column " << c + 1;
      }
    }
    EXPECT_EQ(ours, theirs) << "row " << r + 1;
  }
  vterm_free(vt);
}

// Line drawing through the entry's own acsc: DEC graphics, or the PC's codes for ansi.
TEST_P(AdvisedEntries, AdvisedEntriesDrawLinesThroughTheirAcsc) {
  const std::string acsc = cap("acsc");
  auto glyph_for = [&](char vt100) {
    const size_t at = acsc.find(vt100);
    return at != std::string::npos && at % 2 == 0 && at + 1 < acsc.size() ? acsc[at + 1] : vt100;
  };
  std::string box;
  for (char c : std::string("lqkxmjtunvw")) box += glyph_for(c);
  feed(cap("enacs") + cap("smacs") + box + cap("rmacs") + "q");
  EXPECT_EQ(vm.text_at(1, 0, 12), "┌─┐│└┘├┤┼┴┬q");
}

INSTANTIATE_TEST_SUITE_P(Terminfo, AdvisedEntries, ::testing::Values("xterm", "vt102", "ansi"),
                         [](const auto& row) { return std::string(row.param); });

}  // namespace
}  // namespace quorin::terminal
