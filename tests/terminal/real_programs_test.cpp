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
#include <utility>
#include <vector>

#include "core/config_record.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/temp_folder.h"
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
using test::PrintTo;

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

// In a row's command line: the text file and the tmux socket of the test's own folder.
constexpr const char* kTextFile = "@text";
constexpr const char* kTmuxSocket = "@tmux";

const Program kPrograms[] = {
    {"vim",
     {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", kTextFile},
     {{"", "line 1 of"},
      {"jjVjj", "VISUAL LINE"},
      {"\x1b:split\r", "text.txt"},
      {"Goadded line\x1b", "added line"}}},
    {"less", {"less", "-R", kTextFile}, {{"", "line 1 of"}, {" ", "line 24"}, {"/words\r", "line"}}},
    {"top", {"top", "-d", "1"}, {{"", "PID"}}},
    {"dialog",
     {"dialog", "--menu", "Pick one", "15", "40", "4", "1", "one", "2", "two", "3", "three"},
     {{"", "three"}, {"\x1b[B", "two"}}},
    {"tmux",
     {"tmux", "-f", "/dev/null", "-S", kTmuxSocket, "new-session", std::string("less ") + kTextFile},
     {{"", "line 1 of"}, {" ", "line 30"}}},
};

// Each program in a folder of its own with the text it shows.
class RealProgram : public RealPrograms, public ::testing::WithParamInterface<Program> {
 protected:
  void SetUp() override {
    RealPrograms::SetUp();
    std::ofstream out(text_);
    for (int i = 1; i <= 120; ++i) out << "line " << i << " of the \xc3\xa9t\xc3\xa9 text \xe2\x94\x80\xe2\x94\x80 with some words\n";
  }
  void TearDown() override {
    // The tmux server outlives its client on the pseudo-terminal.
    if (std::filesystem::exists(tmux_socket_)) {
      const int status = std::system(("tmux -S " + tmux_socket_ + " kill-server 2>/dev/null").c_str());
      EXPECT_NE(status, -1);
    }
    RealPrograms::TearDown();
  }
  std::vector<std::string> argv() const {
    std::vector<std::string> out;
    for (std::string word : GetParam().argv) {
      for (const auto& [mark, value] : {std::pair{std::string(kTextFile), text_}, std::pair{std::string(kTmuxSocket), tmux_socket_}}) {
        if (const size_t at = word.find(mark); at != std::string::npos) word.replace(at, mark.size(), value);
      }
      out.push_back(word);
    }
    return out;
  }

  quorin::test::TempFolder folder_{"quorin-programs"};
  const std::string text_ = folder_.string() + "/text.txt";
  const std::string tmux_socket_ = folder_.string() + "/tmux";
};

TEST_P(RealProgram, ScreensMatchLibvtermAfterTheSameKeys) {
  const Program& p = GetParam();
  if (!on_path(p.argv[0])) GTEST_SKIP() << p.name << " is not installed";
  TwinTerminal twin(vm, fake_line);
  ASSERT_TRUE(twin.start(argv(), "xterm"));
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

INSTANTIATE_TEST_SUITE_P(RealPrograms, RealProgram, ::testing::ValuesIn(kPrograms), test::RowName());

}  // namespace
}  // namespace quorin::terminal
