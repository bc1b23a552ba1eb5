// vttest through the ANSI emulation, page by page beside libvterm fed the same bytes: vttest runs
// on a pseudo-terminal, its output goes to both terminals, and what the emulation answers (device
// attributes, cursor reports) goes back to vttest. Every page is compared cell for cell, glyph and
// attribute; the pages where this terminal is meant to differ are listed with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "platform/video_memory.h"
#include "support/fake_driver.h"
#include "support/test_world.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
#include "twin_terminal.h"

namespace quorin::terminal {
namespace {

constexpr const char* kVttest = "/usr/bin/vttest";

struct Page {
  std::string name;
  ScreenDifference difference;
};

bool prompted(const std::string& since_key) {
  return since_key.find("Push <RETURN>") != std::string::npos || since_key.find("Enter choice number") != std::string::npos;
}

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
    ASSERT_TRUE(twin_.start({kVttest}, "vt102"));
  }

  // Output up to the next place vttest waits for a key: a prompt and then silence, or a long
  // silence (a test that waits for a report this terminal does not give). Both terminals get the
  // same bytes whichever way a page ends, so a slow vttest can move a page's end, never make the
  // terminals differ.
  void run_to_prompt() { twin_.run_until(prompted, 30, 1000); }

  // A menu's pages, from choosing it until vttest shows `back_at` again.
  void run_menu(const std::string& choice, const std::string& label, const char* back_at, std::vector<Page>& pages) {
    twin_.type(choice + "\r");
    for (int n = 1; n <= 40; ++n) {
      run_to_prompt();
      if (twin_.since_key().find(back_at) != std::string::npos) return;
      pages.push_back(Page{label + " page " + std::to_string(n), twin_.compare()});
      twin_.type("\r");
    }
  }

  TwinTerminal twin_{vm, fake_line};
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
  twin_.type("6\r");
  run_to_prompt();
  for (const char* item : {"1", "2", "3", "4"}) {
    run_menu(item, std::string("menu 6.") + item, "Enter choice number (0 - 7)", pages);
  }
  twin_.type("0\r");
  run_to_prompt();
  run_menu("8", "menu 8", "Enter choice number (0 - 12)", pages);
  twin_.type("0\r");

  ASSERT_GE(pages.size(), 30u);
  for (const Page& p : pages) {
    const auto expected = kExpectedDifferences.find(p.name);
    std::printf("%-14s %4d cells differ%s\n", p.name.c_str(), p.difference.cells,
                expected != kExpectedDifferences.end() ? (" (" + expected->second + ")").c_str() : "");
    if (expected != kExpectedDifferences.end()) continue;
    const ScreenDifference& d = p.difference;
    EXPECT_EQ(d.cells, 0) << p.name << ", row " << d.first_row << "\n ours:   " << d.ours << "\n theirs: " << d.theirs;
  }
}

}  // namespace
}  // namespace quorin::terminal
