// QUORIN end to end: tmux runs the program against the real daemon on a pseudo-terminal line;
// keys go in with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/daemon_fixture.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::FarEnd;
using test::run_capture;

class QuorinE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("quorin-e2e-" + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    socket_ = "quorin-e2e-" + std::to_string(getpid());
  }
  void TearDown() override {
    tmux("kill-server");
    fs::remove_all(home_);
  }
  std::string tmux(const std::string& args) { return run_capture("TERM=xterm-256color tmux -L " + socket_ + " " + args); }
  std::string screen() { return tmux("capture-pane -p -t q"); }
  bool shows(const std::string& text, double seconds = 8.0) {
    return eventually([&] { return screen().find(text) != std::string::npos; }, seconds);
  }

  // Starts quorin on the daemon in an empty home folder and answers the first run's boxes.
  void start_first_run() {
    const std::string command = "QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" +
                                home_.string() + "/ TERM=xterm " + QUORIN_BIN_DIR + "/quorin; echo EXITED=$?; sleep 30";
    tmux("new-session -d -s q -x 80 -y 25 '" + command + "'");
    // No configuration, no directory (created on yes), no help file.
    ASSERT_TRUE(shows("Configuration File")) << screen();
    tmux("send-keys -t q Enter");
    ASSERT_TRUE(shows("Create it?")) << screen();
    tmux("send-keys -t q y");
    ASSERT_TRUE(shows("Help File")) << screen();
    tmux("send-keys -t q Enter");
    // ESC cuts the banner's pause short.
    ASSERT_TRUE(shows("Telecommunications  System")) << screen();
    tmux("send-keys -t q Escape");
    ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
  }

  fs::path home_;
  std::string socket_;
  DaemonProcess daemon_;
};

TEST_F(QuorinE2e, StartsRunsTheTerminalAndExits) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  ASSERT_NO_FATAL_FAILURE(start_first_run());
  std::string files;
  for (const auto& e : fs::directory_iterator(home_)) files += e.path().filename().string() + " ";
  EXPECT_NE(files.find("PHONE.DIR"), std::string::npos) << files;

  // The modem reset and the built-in set-up string (no QUORIN.CNF yet), then the line reaches the
  // screen and keys reach the line.
  const std::vector<uint8_t> reset = far.read_bytes(1 << 16, 0.5);
  const std::string reset_text(reset.begin(), reset.end());
  EXPECT_NE(reset_text.find("ATZ\r"), std::string::npos) << reset_text;
  EXPECT_NE(reset_text.find("\rATS0=0E1V1Q0X1\r"), std::string::npos) << reset_text;
  far.write_text("HELLO FROM FAR");
  EXPECT_TRUE(shows("HELLO FROM FAR")) << screen();
  tmux("send-keys -t q abc");
  EXPECT_EQ(far.read_bytes(3, 5.0), (std::vector<uint8_t>{'a', 'b', 'c'}));

  // Scroll Lock (F12) opens the menu bar and ESC comes back to the terminal.
  tmux("send-keys -t q F12");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux("send-keys -t q Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // ALT-X asks, and yes ends the program with the terminal given back.
  tmux("send-keys -t q M-x");
  ASSERT_TRUE(shows("Are you sure")) << screen();
  tmux("send-keys -t q y");
  EXPECT_TRUE(shows("EXITED=0")) << screen();
}

TEST_F(QuorinE2e, FollowsAResizeAndEndsCleanlyWhenTheDriverGoes) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  ASSERT_NO_FATAL_FAILURE(start_first_run());
  far.write_text("KEPT ACROSS THE RESIZE");
  ASSERT_TRUE(shows("KEPT ACROSS THE RESIZE")) << screen();

  tmux("resize-window -t q -x 60 -y 20");
  EXPECT_TRUE(shows("at least 80x25")) << screen();
  tmux("resize-window -t q -x 80 -y 25");
  EXPECT_TRUE(shows("KEPT ACROSS THE RESIZE")) << screen();
  EXPECT_TRUE(shows("Off Line")) << screen();

  daemon_.stop();
  EXPECT_TRUE(shows("EXITED=2")) << screen();
  EXPECT_NE(screen().find("has gone away"), std::string::npos) << screen();
  EXPECT_EQ(tmux("display-message -p -t q '#{alternate_on}'"), "0\n") << "the terminal is given back";
}

TEST_F(QuorinE2e, WalksTheMenuBarAndOpensHelpWithAQuestionMark) {
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  const std::string command = "QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" + home_.string() +
                              "/ TERM=xterm " + QUORIN_BIN_DIR + "/quorin !; echo EXITED=$?; sleep 30";
  // "!": no banner and no pause.
  tmux("new-session -d -s q -x 80 -y 25 '" + command + "'");
  ASSERT_TRUE(shows("Configuration File")) << screen();
  tmux("send-keys -t q Enter");
  ASSERT_TRUE(shows("Create it?")) << screen();
  tmux("send-keys -t q y");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();

  // The first Scroll Lock opens Settings; Right walks on round the bar, Left comes back.
  tmux("send-keys -t q F12");
  EXPECT_TRUE(shows("BIT RATE")) << screen();
  const char* along[] = {"PgDn/PgUp to flip", "LIST FILES", "DIAL NUMBER", "UPDATE DIRECTORY", "BIT RATE"};
  for (const char* text : along) {
    tmux("send-keys -t q Right");
    EXPECT_TRUE(shows(text)) << text << "\n" << screen();
  }
  tmux("send-keys -t q Left");
  EXPECT_TRUE(shows("UPDATE DIRECTORY")) << screen();

  // "?" on the Utility menu's first item shows its help page.
  tmux("send-keys -t q '?'");
  EXPECT_TRUE(shows("-- END --") || shows("-- More --")) << screen();
  tmux("send-keys -t q Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux("send-keys -t q Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux("send-keys -t q M-x");
  ASSERT_TRUE(shows("Are you sure")) << screen();
  tmux("send-keys -t q y");
  EXPECT_TRUE(shows("EXITED=0")) << screen();
}

}  // namespace
}  // namespace quorin
