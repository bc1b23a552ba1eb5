// QUORIN ended from outside while it works: a signal, the window closed, the driver unloaded,
// or SIGKILL. tmux runs the program on the built-in modem in a call to a local TCP host that
// sends 200 lines into an open capture, or on a pseudo-terminal line while a file is received.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "driver/modem_test_util.h"
#include "support/daemon_fixture.h"
#include "support/param_names.h"
#include "support/quorin_home.h"
#include "support/tmux_window.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::FarEnd;
using test::run_capture;

constexpr int kHostLines = 200;

std::string host_lines() {
  std::string text;
  for (int i = 1; i <= kHostLines; ++i) text += "line " + std::to_string(i) + " of the host\r\n";
  return text;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The host: 200 lines once called, then it keeps the call up until the test ends.
class Host {
 public:
  Host() {
    thread_ = std::thread([this] {
      const int fd = listener_.accept_one(30000);
      if (fd < 0) return;
      // The dialer discards what arrives with the CONNECT.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const std::string text = host_lines();
      send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      close(fd);
    });
  }
  ~Host() {
    stop_ = true;
    thread_.join();
  }
  std::string where() const { return listener_.where(); }

 private:
  driver::test::Listener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

class SignalE2e : public test::ReadyHomeTest {
 protected:
  SignalE2e() : ReadyHomeTest("quorin-signal-e2e") {}
  // The program in the window (the shell's child).
  std::string quorin_pid() const {
    const std::string shell = tmux("display-message -p -t q '#{pane_pid}'");
    std::string pid = run_capture("pgrep -P " + shell.substr(0, shell.find('\n')) + " -x quorin");
    return pid.substr(0, pid.find('\n'));
  }
  // A capture open, a call to the host, and its 200 lines on the screen.
  void call_the_host(const Host& host) {
    start("-OPEN CAP.SAV D");
    ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
    keys("'ATDT " + host.where() + "' Enter");
    ASSERT_TRUE(shows("line 200 of the host", 20.0)) << screen();
  }
  bool terminal_given_back() const { return tmux("display-message -p -t q '#{alternate_on}'") == "0\n"; }
};

struct Ending {
  const char* name;
  const char* kill;  // the signal sent, or null: the driver is unloaded
  const char* exited;
};

using test::PrintTo;

class SignalEnding : public SignalE2e, public ::testing::WithParamInterface<Ending> {};

TEST_P(SignalEnding, WritesTheCaptureAndLogsTheCallBeforeItLeaves) {
  Host host;
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  ASSERT_NO_FATAL_FAILURE(call_the_host(host));
  if (GetParam().kill != nullptr) {
    const std::string pid = quorin_pid();
    ASSERT_FALSE(pid.empty());
    run_capture(std::string("kill -") + GetParam().kill + " " + pid);
  } else {
    daemon_.stop();
  }
  EXPECT_TRUE(shows(GetParam().exited)) << screen();
  EXPECT_TRUE(terminal_given_back());
  EXPECT_TRUE(shows("The capture was written to CAP.SAV.")) << screen();
  EXPECT_NE(file_text(home_ / "CAP.SAV").find(host_lines()), std::string::npos) << file_text(home_ / "CAP.SAV").size();
  EXPECT_EQ(fs::exists(home_ / "CALLS.LOG") ? fs::file_size(home_ / "CALLS.LOG") : 0, 92u) << "one call record";
}

const Ending kEndings[] = {
    {"Term", "TERM", "EXITED=143"},
    {"Int", "INT", "EXITED=130"},
    {"Hup", "HUP", "EXITED=129"},
    {"DriverUnloaded", nullptr, "EXITED=2"},
};
INSTANTIATE_TEST_SUITE_P(Endings, SignalEnding, ::testing::ValuesIn(kEndings), test::RowName());

TEST_F(SignalE2e, ClosingTheWindowKeepsTheCapture) {
  Host host;
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  ASSERT_NO_FATAL_FAILURE(call_the_host(host));
  const std::string pid = quorin_pid();
  close();  // the terminal goes: SIGHUP
  EXPECT_TRUE(eventually([&] { return run_capture("kill -0 " + pid).find("No such") != std::string::npos; }, 10.0));
  EXPECT_NE(file_text(home_ / "CAP.SAV").find(host_lines()), std::string::npos);
  EXPECT_TRUE(fs::exists(home_ / "CALLS.LOG"));
}

TEST_F(SignalE2e, SigkillLosesNoMoreThanTheLastTwoSeconds) {
  Host host;
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  ASSERT_NO_FATAL_FAILURE(call_the_host(host));
  EXPECT_TRUE(eventually([&] { return file_text(home_ / "CAP.SAV").find("line 200 of the host\r\n") != std::string::npos; },
                         4.0));
  const std::string pid = quorin_pid();
  run_capture("kill -KILL " + pid);
  EXPECT_TRUE(eventually([&] { return run_capture("kill -0 " + pid).find("No such") != std::string::npos; }, 10.0));
  EXPECT_NE(file_text(home_ / "CAP.SAV").find(host_lines()), std::string::npos);
}

// XMODEM-CRC: SOH, block 1, its complement, 128 bytes, the CRC high byte first.
std::vector<uint8_t> first_block() {
  std::vector<uint8_t> block = {0x01, 0x01, 0xFE};
  uint16_t crc = 0;
  for (int i = 0; i < 128; ++i) {
    const uint8_t byte = static_cast<uint8_t>('A' + i % 26);
    block.push_back(byte);
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  block.push_back(static_cast<uint8_t>(crc >> 8));
  block.push_back(static_cast<uint8_t>(crc));
  return block;
}

TEST_F(SignalE2e, AFileCutShortByASignalIsDeleted) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  for (const char* how : {"TERM", "HUP"}) {
    SCOPED_TRACE(how);
    fs::remove(home_ / "PART.BIN");
    start("-RXC PART.BIN");
    ASSERT_TRUE(eventually([&] { return !far.read_bytes(1, 0.2).empty() && fs::exists(home_ / "PART.BIN"); }, 20.0))
        << screen();
    far.write_all(first_block());
    std::string answers;
    ASSERT_TRUE(eventually([&] {
      const std::vector<uint8_t> got = far.read_bytes(1, 0.1);
      answers.append(got.begin(), got.end());
      return answers.find('\x06') != std::string::npos;
    }, 10.0)) << screen();  // the block was taken: the file holds it, or its buffer does
    run_capture(std::string("kill -") + how + " " + quorin_pid());
    EXPECT_TRUE(shows("The file being received was deleted")) << screen();
    EXPECT_FALSE(fs::exists(home_ / "PART.BIN"));
    close();
  }

  start("-RA PART.TXT");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
  far.write_text("half a text\r\n");
  ASSERT_TRUE(eventually([&] { return fs::exists(home_ / "PART.TXT"); }, 10.0)) << screen();
  run_capture("kill -TERM " + quorin_pid());
  EXPECT_TRUE(shows("EXITED=143")) << screen();
  EXPECT_FALSE(fs::exists(home_ / "PART.TXT"));
}

}  // namespace
}  // namespace quorin
