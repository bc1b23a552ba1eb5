// vttest through the ANSI emulation, page by page beside libvterm fed the same bytes: vttest runs
// on a pseudo-terminal, its output goes to both terminals, and what the emulation answers (device
// attributes, cursor reports) goes back to vttest. Every page is compared cell for cell, glyph and
// attribute; the pages where this terminal is meant to differ are listed with the reason.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "platform/cp437.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "support/fake_driver.h"
#include "support/test_world.h"
#include "terminal/ansi_emulation.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

namespace quorin::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kVttest = "/usr/bin/vttest";

// What a page looks like on the monochrome display, where bold, underline, blink and reverse
// each have their own attribute bit.
uint8_t mono_attr(const VTermScreenCell& cell) {
  uint8_t a = cell.attrs.reverse ? 0x70 : (cell.attrs.underline ? 0x01 : 0x07);
  if (cell.attrs.bold) a |= 0x08;
  if (cell.attrs.blink) a |= 0x80;
  return a;
}

struct Page {
  std::string name;
  int cells_differing = 0;
  int first_row = 0;  // 1-based, 0 when alike
  std::string ours, theirs;  // the first differing row
};

class Vttest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    if (access(kVttest, X_OK) != 0) GTEST_SKIP() << "vttest is not installed";
    fake_line = test::FakeDriver();
    core::active_settings().emulation = kEmulationAnsi;
    core::config().video_mode = 7;
    emulation_state().received_attr = 0x07;
    emulation_state().echo_attr = 0x07;
    set_host_charset_utf8(true);
    vm.clear();
    vm.set_cursor(kTopRow, 0);
    vt_ = vterm_new(24, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);

    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("TERM", "vt102", 1);
      execl(kVttest, "vttest", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (vt_ != nullptr) vterm_free(vt_);
    PcWorld::TearDown();
  }

  // Output up to the next place vttest waits for a key: a prompt and then silence, or a long
  // silence (a test that waits for a report this terminal does not give). Both terminals get the
  // same bytes whichever way a page ends, so a slow vttest can move a page's end, never make the
  // terminals differ.
  void run_to_prompt() {
    since_key_.clear();
    auto quiet_since = Clock::now();
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      const bool prompted = since_key_.find("Push <RETURN>") != std::string::npos ||
                            since_key_.find("Enter choice number") != std::string::npos;
      const auto wait = prompted ? std::chrono::milliseconds(30) : std::chrono::milliseconds(1000);
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        feed(std::string(buf, static_cast<size_t>(n)));
        quiet_since = Clock::now();
      } else if (Clock::now() - quiet_since > wait || Clock::now() > give_up) {
        return;
      }
    }
  }

  void feed(const std::string& bytes) {
    since_key_ += bytes;
    const size_t sent_before = fake_line.sent.size();
    for (char c : bytes) display_char(static_cast<uint8_t>(c));
    vterm_input_write(vt_, bytes.data(), bytes.size());
    if (fake_line.sent.size() > sent_before) {
      const std::string reply(fake_line.sent.begin() + static_cast<std::ptrdiff_t>(sent_before), fake_line.sent.end());
      ASSERT_EQ(write(master_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    }
  }

  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  Page compare(const std::string& name) {
    Page page{name};
    for (int r = 0; r < 24; ++r) {
      std::string ours, theirs;
      int differing = 0;
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        // What this terminal draws for the character libvterm holds.
        uint8_t glyph = cell.chars[0] == 0 ? ' ' : platform::unicode_to_cp437(cell.chars[0]);
        if (glyph == 0) glyph = kReplacementGlyph;
        const platform::Cell mine = vm.cells[r + 1][c];
        // A blank shows the same whatever its attribute, unless reversed.
        const bool blank_alike = glyph == ' ' && mine.ch == ' ' && (mine.attr & 0x70) == (mono_attr(cell) & 0x70);
        if (mine.ch != glyph || (mine.attr != mono_attr(cell) && !blank_alike)) ++differing;
        ours += static_cast<char>(mine.ch);
        theirs += static_cast<char>(glyph);
      }
      if (differing != 0 && page.first_row == 0) {
        page.first_row = r + 1;
        page.ours = ours;
        page.theirs = theirs;
      }
      page.cells_differing += differing;
    }
    return page;
  }

  // A menu's pages, from choosing it until vttest shows `back_at` again.
  void run_menu(const std::string& choice, const std::string& label, const char* back_at, std::vector<Page>& pages) {
    type(choice + "\r");
    for (int n = 1; n <= 40; ++n) {
      run_to_prompt();
      if (since_key_.find(back_at) != std::string::npos) return;
      pages.push_back(compare(label + " page " + std::to_string(n)));
      type("\r");
    }
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string since_key_;
};

// The pages where this terminal differs from libvterm, and why.
const std::map<std::string, std::string> kExpectedDifferences = {
    {"menu 2 page 14", "reverse screen on the monochrome display swaps each attribute's halves; "
                       "underlined cells do not turn into libvterm's reverse"},
    {"menu 2 page 15", "DECRC restores the character sets, as vttest asks; libvterm keeps the current ones"},
    {"menu 3 page 1", "0x5F of DEC graphics is a blank, as on the VT100; libvterm keeps the underscore"},
    {"menu 8 page 13", "the 132-column pass writes 66 double-width characters a row (ESC # 6): libvterm's "
                       "double-width rows hold 40, this terminal's stay 80 wide (the PC's text screen has none)"},
};

TEST_F(Vttest, Menus1236And8MatchLibvtermPageByPage) {
  run_to_prompt();
  std::vector<Page> pages;
  run_menu("1", "menu 1", "Enter choice number (0 - 12)", pages);
  run_menu("2", "menu 2", "Enter choice number (0 - 12)", pages);
  run_menu("3", "menu 3", "Enter choice number (0 - 12)", pages);
  type("6\r");
  run_to_prompt();
  for (const char* item : {"1", "2", "3", "4"}) {
    run_menu(item, std::string("menu 6.") + item, "Enter choice number (0 - 7)", pages);
  }
  type("0\r");
  run_to_prompt();
  run_menu("8", "menu 8", "Enter choice number (0 - 12)", pages);
  type("0\r");

  ASSERT_GE(pages.size(), 30u);
  for (const Page& p : pages) {
    const auto expected = kExpectedDifferences.find(p.name);
    std::printf("%-14s %4d cells differ%s\n", p.name.c_str(), p.cells_differing,
                expected != kExpectedDifferences.end() ? (" (" + expected->second + ")").c_str() : "");
    if (expected != kExpectedDifferences.end()) continue;
    EXPECT_EQ(p.cells_differing, 0) << p.name << ", row " << p.first_row << "\n ours:   " << p.ours << "\n theirs: " << p.theirs;
  }
}

}  // namespace
}  // namespace quorin::terminal
