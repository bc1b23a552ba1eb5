// A Linux host as users call one today: the real telnetd (inetutils), dialed through the built-in
// modem, with bash at the far end. What bash's line editor does with the keys shows
// what QUORIN sent; what telnetd put into TERM shows the terminal type the modem told it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/config_file.h"
#include "core/config_record.h"
#include "support/daemon_fixture.h"
#include "support/telnet_host.h"
#include "support/tmux_fixture.h"
#include "terminal/emulation.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::kTelnetd;
using test::TelnetHost;

class TelnetHostE2e : public test::TmuxHomeTest {
 protected:
  TelnetHostE2e() : TmuxHomeTest("quorin-telnetd-e2e") {}
  void SetUp() override {
    ASSERT_EQ(access(kTelnetd, X_OK), 0) << "install inetutils-telnetd (scripts/install-deps.sh)";
    fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  }
  void write_home(uint16_t emulation, const std::string& own_settings) {
    core::ConfigRecord config = core::default_config_record();
    config.key_help = 0;
    config.default_settings.emulation = emulation;
    std::ofstream(home_ / "QUORIN.CNF", std::ios::binary)
        .write(reinterpret_cast<const char*>(&config), sizeof config);
    std::ofstream(home_ / "QUORIN.INI") << own_settings;
  }
  // QUORIN on the modem (started in its home, where received files go), the host dialed from the
  // terminal, and bash's prompt.
  void call(const TelnetHost& host) {
    open("cd " + home_.string() + " && QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" +
         home_.string() + "/ TERM=xterm " + QUORIN_BIN_DIR + "/quorin !; echo EXITED=$?; sleep 30");
    ASSERT_TRUE(shows("Create it?", 15.0)) << screen();
    keys("y");
    ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
    keys("'ATDT 127.0.0.1:" + std::to_string(host.port()) + "' Enter");
    ASSERT_TRUE(shows("READY$", 20.0)) << screen();
  }
  void hang_up_and_exit() {
    keys("M-x");
    ASSERT_TRUE(shows("Are you sure")) << screen();
    keys("y");
    ASSERT_TRUE(shows("Still Connected")) << screen();
    keys("y");
    EXPECT_TRUE(shows("EXITED=0")) << screen();
  }

};

// The Linux login problem: Backspace must send DEL there. QUORIN.INI says so for VT100, and the
// host is told VT100.
TEST_F(TelnetHostE2e, BackspaceAsDelEditsALinuxLine) {
  TelnetHost host(home_);
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  write_home(terminal::kEmulationVt100, "terminal.backspace = del\n");
  ASSERT_NO_FATAL_FAILURE(call(host));
  keys("'echo $TERM-lx' BSpace BSpace 'ok' Enter");
  EXPECT_TRUE(shows("vt100-ok")) << screen();
  ASSERT_NO_FATAL_FAILURE(hang_up_and_exit());
}

// In the ANSI emulation bash gets DEL for Backspace by default, End and Home, and Alt-b as ESC b;
// the host is told ANSI.
TEST_F(TelnetHostE2e, AnsiKeysDriveBashLineEditing) {
  core::CommSettings probe = core::default_comm_settings();
  probe.emulation = terminal::kEmulationAnsi;
  core::sanitise_settings(probe, 0);
  if (probe.emulation != terminal::kEmulationAnsi) GTEST_SKIP() << "this build's settings have no ANSI emulation";

  TelnetHost host(home_);
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  write_home(terminal::kEmulationAnsi, "terminal.charset = utf-8\n");
  ASSERT_NO_FATAL_FAILURE(call(host));
  // "cho onx", Backspace, "e three"; Home and "e"; End; Alt-b to "three" and "two "; End, " four".
  keys("'cho $TERM onx' BSpace 'e three' Home 'e' End M-b 'two ' End ' four' Enter");
  // A host told about a terminal that reads UTF-8 takes it for an xterm.
  EXPECT_TRUE(shows("xterm one two three four")) << screen();
  ASSERT_NO_FATAL_FAILURE(hang_up_and_exit());
}

// The host's sz, run at bash's prompt over telnet, starts QUORIN's ZMODEM receive by itself; the
// file arrives whole and the terminal goes on with the same session, showing what the shell said
// next even when the sender's closing "OO" never came (telnetd drops it when sz flushes its tty).
TEST_F(TelnetHostE2e, TheHostsSzStartsTheZmodemReceive) {
  TelnetHost host(home_);
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  write_home(terminal::kEmulationVt100, "");
  const fs::path sent = home_ / "host" / "DOWN.BIN";
  fs::create_directories(sent.parent_path());
  std::string data(150000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  std::ofstream(sent, std::ios::binary) << data;
  ASSERT_NO_FATAL_FAILURE(call(host));
  // The marker's text as typed differs from what the shell prints.
  keys("'sz " + sent.string() + "; echo SZ-$?-END' Enter");
  EXPECT_TRUE(shows("SZ-0-END", 20.0)) << screen();
  keys("'echo still-$((6*7))' Enter");
  EXPECT_TRUE(shows("still-42")) << screen();
  ASSERT_NO_FATAL_FAILURE(hang_up_and_exit());
}

}  // namespace
}  // namespace quorin
