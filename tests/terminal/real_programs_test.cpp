// Full-screen programs of a Linux host, run with the TERM the README advises (xterm), drawn
// through the ANSI emulation beside libvterm after the same keys: vim (edit, split, visual
// selection), less (a page on, a search), top, dialog's menu and tmux inside. The screens must
// agree cell for cell, glyph and attribute.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "support/fake_driver.h"
#include "support/test_world.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
#include "twin_terminal.h"

namespace quorin::terminal {
namespace {

struct Step {
  std::string keys;
  const char* shown;  // text that shows the program has drawn what the keys asked for
};

struct Program {
  const char* name;
  std::vector<std::string> argv;
  std::vector<Step> steps;
};

class RealPrograms : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    fake_line = test::FakeDriver();
    core::active_settings().emulation = kEmulationAnsi;
    core::config().video_mode = 7;
    emulation_state().received_attr = 0x07;
    emulation_state().echo_attr = 0x07;
    set_host_charset_utf8(true);
    vm.clear();
    vm.set_cursor(kTopRow, 0);
  }
};

bool on_path(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (access((dir + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

TEST_F(RealPrograms, ScreensMatchLibvtermAfterTheSameKeys) {
  const std::string folder = ::testing::TempDir() + "quorin-programs-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string text = folder + "/text.txt";
  {
    std::ofstream out(text);
    for (int i = 1; i <= 120; ++i) out << "line " << i << " of the \xc3\xa9t\xc3\xa9 text \xe2\x94\x80\xe2\x94\x80 with some words\n";
  }
  const std::string tmux_socket = folder + "/tmux";
  const Program programs[] = {
      {"vim",
       {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", text},
       {{"", "line 1 of"},
        {"jjVjj", "VISUAL LINE"},
        {"\x1b:split\r", "text.txt"},
        {"Goadded line\x1b", "added line"}}},
      {"less", {"less", "-R", text}, {{"", "line 1 of"}, {" ", "line 24"}, {"/words\r", "line"}}},
      {"top", {"top", "-d", "1"}, {{"", "PID"}}},
      {"dialog",
       {"dialog", "--menu", "Pick one", "15", "40", "4", "1", "one", "2", "two", "3", "three"},
       {{"", "three"}, {"\x1b[B", "two"}}},
      {"tmux",
       {"tmux", "-f", "/dev/null", "-S", tmux_socket, "new-session", "less " + text},
       {{"", "line 1 of"}, {" ", "line 30"}}},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    if (!on_path(p.argv[0])) {
      std::printf("%s is not installed: left out\n", p.name);
      continue;
    }
    SetUp();
    TwinTerminal twin(vm, fake_line);
    ASSERT_TRUE(twin.start(p.argv, "xterm"));
    for (const Step& step : p.steps) {
      if (!step.keys.empty()) twin.type(step.keys);
      twin.run_until([&](const std::string& since) { return since.find(step.shown) != std::string::npos; }, 150, 2000);
      std::string screen;
      for (int r = kTopRow; r <= kBottomRow; ++r) screen += vm.row_bytes(r);
      EXPECT_NE(screen.find(step.shown), std::string::npos) << "after \"" << step.keys << "\" no " << step.shown;
      const ScreenDifference d = twin.compare();
      EXPECT_EQ(d.cells, 0) << "after \"" << step.keys << "\", row " << d.first_row << "\n ours:   " << d.ours
                            << "\n theirs: " << d.theirs;
    }
  }
  // The tmux server outlives its client on the pseudo-terminal.
  if (on_path("tmux")) {
    const int status = std::system(("tmux -S " + tmux_socket + " kill-server 2>/dev/null").c_str());
    EXPECT_NE(status, -1);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorin::terminal
