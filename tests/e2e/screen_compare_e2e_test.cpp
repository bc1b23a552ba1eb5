// Full-screen programs on a Linux host, seen through QUORIN and seen in plain tmux: QUORIN in an
// 80x24 tmux window (which shows its 24-row terminal window whole) dials the real telnetd through
// the built-in modem; beside it a second 80x24 tmux window runs the same shell with the TERM the
// modem told the host. The same keys go to both, and the two screens must come out the same,
// cell for cell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config_file.h"
#include "core/config_record.h"
#include "support/daemon_fixture.h"
#include "support/telnet_host.h"
#include "support/temp_folder.h"
#include "support/tmux_window.h"
#include "terminal/emulation.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::eventually;

struct ScreenCase {
  const char* name;
  uint16_t emulation;
  const char* term;      // the terminal type the modem tells the host (ttype=), its TERM
  std::string command;   // typed at the host's prompt, in the test's folder
  std::string keys;      // then these, as tmux send-keys takes them
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  out.resize(24);
  return out;
}

// The rows that differ, each as both screens show it.
std::string differences(const std::string& ours, const std::string& theirs) {
  const auto a = lines_of(ours), b = lines_of(theirs);
  std::string out;
  for (size_t r = 0; r < a.size(); ++r) {
    if (a[r] != b[r]) out += "row " + std::to_string(r) + ":\n  quorin: " + a[r] + "\n  tmux:   " + b[r] + "\n";
  }
  return out;
}

class ScreenCompareE2e : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(test::kTelnetd, X_OK), 0) << "install inetutils-telnetd (scripts/install-deps.sh)";
    fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
    // The inner server ends with its window: a session nobody is attached to is destroyed.
    std::ofstream(home_ / "inner.conf") << "set -g status off\nset -g destroy-unattached on\n";
    std::ofstream text(home_ / "lines.txt");
    for (int i = 1; i <= 120; ++i) text << "line " << i << " of a text that a pager shows a page at a time\n";
  }
  void TearDown() override {
    quorin_.close();
    plain_.close();
  }
  void write_config(uint16_t emulation) {
    core::ConfigRecord config = core::default_config_record();
    config.key_help = 0;
    config.default_settings.emulation = emulation;
    std::ofstream(home_ / "QUORIN.CNF", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
    std::ofstream(home_ / "QUORIN.INI") << "terminal.charset = utf-8\n";
  }

  quorin::test::TempFolder home_{"quorin-compare-e2e"};
  test::DaemonProcess daemon_;
  test::TmuxWindow quorin_{"quorin-compare-q"};
  test::TmuxWindow plain_{"quorin-compare-t"};
};

TEST_P(ScreenCompareE2e, TheProgramLooksAsInPlainTmux) {
  const ScreenCase& c = GetParam();
  core::CommSettings probe = core::default_comm_settings();
  probe.emulation = c.emulation;
  core::sanitise_settings(probe, 0);
  if (probe.emulation != c.emulation) GTEST_SKIP() << "this build's settings have no such emulation";

  test::TelnetHost host(home_);
  // The modem tells the host the case's terminal type.
  ASSERT_TRUE(daemon_.start({"--com1", std::string("modem,ttype=") + c.term}));
  write_config(c.emulation);
  quorin_.open("cd " + home_.string() + " && QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) +
               " QUORIN=" + home_.string() + "/ TERM=xterm " + QUORIN_BIN_DIR + "/quorin !; sleep 30");
  quorin_.tmux("resize-window -t q -x 80 -y 24");
  ASSERT_TRUE(quorin_.shows("Create it?", 15.0)) << quorin_.screen();
  quorin_.keys("y");
  ASSERT_TRUE(quorin_.shows("Off Line", 15.0)) << quorin_.screen();
  quorin_.keys("'ATDT 127.0.0.1:" + std::to_string(host.port()) + "' Enter");
  ASSERT_TRUE(quorin_.shows("READY$", 20.0)) << quorin_.screen();

  // tmux's own copy of a screen gives DEC line drawing back as its letters, so the plain side's
  // programs draw their lines as Unicode instead.
  plain_.open("cd " + home_.string() + " && TERM=" + c.term + " LANG=C.UTF-8 NCURSES_NO_UTF8_ACS=1 " +
              (home_ / "shell.sh").string() + "; sleep 30");
  plain_.tmux("resize-window -t q -x 80 -y 24");
  ASSERT_TRUE(plain_.shows("READY$", 10.0)) << plain_.screen();

  for (test::TmuxWindow* w : {&quorin_, &plain_}) {
    // Both shells start from a clear screen, so nothing before the program counts.
    w->keys("'clear; cd " + home_.string() + "; " + c.command + "' Enter");
    if (!c.keys.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      w->keys(c.keys);
    }
  }
  const bool same = eventually([&] { return differences(quorin_.screen(), plain_.screen()).empty(); }, 15.0);
  EXPECT_TRUE(same) << differences(quorin_.screen(), plain_.screen());
}

// The VT100 emulation keeps what it was; a pager's plain pages come out the same there. The ANSI
// cases run once the settings offer the ANSI emulation.
const ScreenCase kCases[] = {
    {"LessVt100", terminal::kEmulationVt100, "vt100", "bind \"set enable-bracketed-paste off\"; clear; less lines.txt",
     "Space"},
    {"LessAnsi", terminal::kEmulationAnsi, "ansi", "less lines.txt", "Space"},
    {"BashLineAnsi", terminal::kEmulationAnsi, "ansi", "echo one two; echo three", ""},
    // A Linux host told xterm, as the README advises for one: its line drawing is DEC graphics.
    {"VimSplitXterm", terminal::kEmulationAnsi, "xterm", "vim -u NONE -N -n lines.txt", "':split' Enter 20G"},
    {"DialogMenuXterm", terminal::kEmulationAnsi, "xterm",
     "dialog --menu 'Pick one' 12 40 4 a Apples b Bananas c Cherries d Dates", "Down"},
    // tmux inside, a server of each shell's own, its status line off so no clock shows.
    {"TmuxInsideXterm", terminal::kEmulationAnsi, "xterm",
     "env -u TMUX tmux -L inner$$ -f inner.conf new-session less lines.txt", "Space"},
};

INSTANTIATE_TEST_SUITE_P(Programs, ScreenCompareE2e, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScreenCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quorin
