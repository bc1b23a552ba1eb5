// The modem emulator inside the real quorincom: the default COM1, a program dialing through the
// client library, and rawgive and rawtake on a call.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "driver/client/driver_client.h"
#include "line_test_util.h"
#include "modem_test_util.h"
#include "platform/pc.h"
#include "support/daemon_fixture.h"
#include "support/temp_folder.h"

namespace quorin::driver {
namespace {

namespace fs = std::filesystem;
using quorin::test::DaemonProcess;
using quorin::test::eventually;

class DaemonModem : public testing::Test {
 protected:
  void keep_awake() { gate_.wake_at(platform::WakeSlot::Pause, clock_.monotonic_ns() + 20'000'000); }
  std::string receive_until(DriverClient& c, const std::string& end, double seconds = 3.0) {
    std::string got;
    eventually([&] {
      keep_awake();
      while (c.receive_ready()) got.push_back(static_cast<char>(c.receive_byte()));
      return got.ends_with(end);
    }, seconds);
    return got;
  }
  void send(DriverClient& c, const std::string& s) {
    for (char ch : s) {
      ASSERT_TRUE(eventually([&] {
        keep_awake();
        return c.transmit_ready() != 0;
      }));
      c.send_byte(static_cast<uint8_t>(ch));
    }
    c.flush();
  }
  // A host's end of a call: reads while the daemon works on its own.
  static std::string host_read(int fd, size_t count, double seconds = 5.0) {
    std::string got;
    eventually([&] {
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
      return got.size() >= count;
    }, seconds);
    return got;
  }

  // Starts the modem, connects a program and has it dial `host`; the host's end goes to `peer`.
  std::unique_ptr<DriverClient> dial_host(const test::Listener& host, int& peer) {
    if (!daemon_.start({"--com1", "modem"})) return nullptr;
    Presence presence;
    std::string message;
    auto c = DriverClient::connect(&gate_, presence, message);
    if (!c) return nullptr;
    c->select_port(0);
    send(*c, "ATE0DT" + host.where() + "\r");
    peer = host.accept_one(5000);
    return c;
  }

  platform::RealClock clock_;
  platform::IdleGate gate_{clock_};
  DaemonProcess daemon_;
};

TEST_F(DaemonModem, DefaultCom1IsTheModemAndAProgramDials) {
  ASSERT_TRUE(daemon_.start({}));
  EXPECT_NE(daemon_.status().find("COM1: modem (on hook)"), std::string::npos) << daemon_.status();
  test::Listener host;
  Presence presence;
  std::string message;
  auto c = DriverClient::connect(&gate_, presence, message);
  ASSERT_TRUE(c) << message;
  EXPECT_EQ(c->select_port(0), 1);
  EXPECT_NE(c->modem_check_status(), 0);
  send(*c, "ATE0V0Q0\r");
  EXPECT_EQ(receive_until(*c, "0\r"), "ATE0V0Q0\r0\r");  // echoed until E0 took effect
  c->set_bit_rate(6);  // 2400 bit/s: CONNECT 2400 is code 10
  send(*c, "ATDT" + host.where() + "\r");
  EXPECT_EQ(receive_until(*c, "10\r"), "10\r");
  EXPECT_TRUE(eventually([&] { return c->carrier_detect() != 0; }));
  const int peer = host.accept_one();
  ASSERT_GE(peer, 0);
  send(*c, "hello");
  EXPECT_EQ(host_read(peer, 5), "hello");
  test::peer_write(peer, "world");
  EXPECT_EQ(receive_until(*c, "world"), "world");
  c->set_dtr(false);
  EXPECT_EQ(receive_until(*c, "3\r"), "3\r");
  EXPECT_TRUE(eventually([&] { return c->carrier_detect() == 0; }));
  close(peer);
}

// A program in its ANSI emulation says so before it dials, and the modem tells a telnet host that
// asks for the terminal type: xterm, since this one reads UTF-8.
TEST_F(DaemonModem, AProgramInTheAnsiEmulationIsAnAnsiTerminalToTheHost) {
  test::Listener host;
  int peer = -1;
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  Presence presence;
  std::string message;
  auto c = DriverClient::connect(&gate_, presence, message);
  ASSERT_TRUE(c) << message;
  c->select_port(0);
  c->set_ansi_terminal(true, true);
  send(*c, "ATE0DT" + host.where() + "\r");
  peer = host.accept_one(5000);
  ASSERT_GE(peer, 0);
  constexpr char kIac = '\xff', kDo = '\xfd', kSb = '\xfa', kSe = '\xf0', kTtype = 24, kSend = 1, kIs = 0;
  test::peer_write(peer, std::string{kIac, kDo, kTtype, kIac, kSb, kTtype, kSend, kIac, kSe});
  const std::string told = std::string{kIac, kSb, kTtype, kIs} + "XTERM" + std::string{kIac, kSe};
  std::string got;
  EXPECT_TRUE(eventually([&] {
    got += host_read(peer, 1, 0.05);
    return got.find(told) != std::string::npos;
  }, 5.0)) << got.size() << " bytes";
  close(peer);
}

// What a program sends just before it drops DTR reaches the host before the call ends, as the
// UART would have sent it before the modem hung up: a host's "Goodbye" is not lost.
TEST_F(DaemonModem, BytesSentBeforeTheDtrDropReachTheHost) {
  test::Listener host;
  int peer = -1;
  auto c = dial_host(host, peer);
  ASSERT_TRUE(c);
  ASSERT_GE(peer, 0);
  EXPECT_NE(receive_until(*c, "CONNECT 1200\r\n"), "");
  const std::string goodbye = "\r\nGoodbye...\r\n";
  for (char ch : goodbye) c->send_byte(static_cast<uint8_t>(ch));
  c->set_dtr(false);
  c->flush();
  EXPECT_EQ(host_read(peer, goodbye.size()), goodbye);
  EXPECT_EQ(receive_until(*c, "NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  close(peer);
}

// Numbers one a line, as `seq` prints them, until `size` bytes.
std::string numbers(size_t size) {
  std::string s;
  s.reserve(size + 16);
  for (unsigned i = 1; s.size() < size; ++i) s += std::to_string(i) + "\n";
  s.resize(size);
  return s;
}

// A host that sends 8 MiB and hangs up while the program looks away, then reads slowly: every
// request it makes meanwhile (the key reader's carrier watch asks the call clock) is answered at
// once, every byte arrives in order, and the carrier goes only after the last of them, so a
// carrier watch that flushes the line loses none.
TEST_F(DaemonModem, HostThatFloodsAndHangsUpIsReadToTheEndWhileRequestsAreAnswered) {
  test::Listener host;
  int peer = -1;
  auto c = dial_host(host, peer);
  ASSERT_TRUE(c && peer >= 0);
  const std::string flood = numbers(8 * 1024 * 1024);
  std::thread writer([&] {
    fcntl(peer, F_SETFL, 0);
    size_t at = 0;
    for (ssize_t n; at < flood.size() && (n = write(peer, flood.data() + at, flood.size() - at)) > 0;)
      at += static_cast<size_t>(n);
    close(peer);
  });
  const auto ask_quickly = [&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(c->modem_check_status(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "a request waited behind data";
  };
  std::string got;
  ASSERT_TRUE(eventually([&] {
    keep_awake();
    while (c->receive_ready() && got.find("CONNECT 1200\r\n") == std::string::npos)
      got.push_back(static_cast<char>(c->receive_byte()));
    return got.find("CONNECT 1200\r\n") != std::string::npos;
  })) << got;
  // Long enough for every queue on the way to fill.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 5; ++i) ask_quickly();

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool carrier_gone = false;
  while (std::chrono::steady_clock::now() < until && !carrier_gone) {
    keep_awake();
    size_t n = 0;
    for (; n < 64 * 1024 && c->receive_ready(); ++n) got.push_back(static_cast<char>(c->receive_byte()));
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ask_quickly();
    carrier_gone = c->carrier_detect() == 0;
  }
  writer.join();
  EXPECT_TRUE(carrier_gone);
  const size_t read_at_drop = got.size();
  if (!got.ends_with("\r\nNO CARRIER\r\n")) got += receive_until(*c, "\r\nNO CARRIER\r\n");
  const size_t data_at = got.find("CONNECT 1200\r\n") + 14;
  const size_t data_end = got.rfind("\r\nNO CARRIER\r\n");
  ASSERT_NE(data_end, std::string::npos) << got.substr(got.size() - std::min<size_t>(got.size(), 200));
  EXPECT_TRUE(got.compare(data_at, data_end - data_at, flood) == 0)
      << "received " << data_end - data_at << " of " << flood.size() << " bytes, or out of order";
  EXPECT_GE(read_at_drop, data_end) << "the carrier dropped with bytes still unread";
}

// A telnet host that toggles an option as fast as it can and reads nothing: the answers it does
// not read stay bounded, the program sees none of it, and a DTR drop still hangs up at once.
TEST_F(DaemonModem, TelnetHostThatNegotiatesForEverCanBeHungUp) {
  constexpr uint8_t kIac = 255, kWill = 251, kWont = 252, kEcho = 1;
  test::Listener host;
  int peer = -1;
  auto c = dial_host(host, peer);
  ASSERT_TRUE(c && peer >= 0);
  EXPECT_TRUE(receive_until(*c, "CONNECT 1200\r\n").ends_with("CONNECT 1200\r\n"));
  std::atomic<bool> stop = false;
  std::thread negotiator([&] {
    std::vector<uint8_t> toggles;
    for (int i = 0; i < 1000; ++i) toggles.insert(toggles.end(), {kIac, kWill, kEcho, kIac, kWont, kEcho});
    size_t at = 0;
    while (!stop) {
      const ssize_t n = ::send(peer, toggles.data() + at, toggles.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        at = (at + static_cast<size_t>(n)) % toggles.size();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(c->modem_check_status(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::ifstream status("/proc/" + std::to_string(daemon_.pid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      EXPECT_LT(std::stol(line.substr(6)), 64 * 1024) << line;
    }
  }
  c->set_dtr(false);
  EXPECT_EQ(receive_until(*c, "NO CARRIER\r\n", 1.0), "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(eventually([&] { return c->carrier_detect() == 0; }, 1.0));
  stop = true;
  negotiator.join();
  close(peer);
}

// One of the package's programs, its standard input a pipe the test types into.
struct Program {
  pid_t pid = -1;
  int stdin_fd = -1;
  void start(const std::string& name, const std::vector<std::string>& args) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close_range(3, ~0U, 0);
      quorin::test::exec_program(name, args);
    }
    close(in[0]);
    stdin_fd = in[1];
  }
  int finish(double seconds = 20.0) {
    int status = -1;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(stdin_fd);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(DaemonModem, RawgiveDialsAndRawtakeTakesWhatTheHostSends) {
  for (const char* name : {"rawgive", "rawtake"}) {
    if (!fs::exists(fs::path(QUORIN_BIN_DIR) / name)) GTEST_SKIP() << name << " is not built";
  }
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  const quorin::test::TempFolder dir("line_test");
  test::Listener host;
  std::ofstream(dir.string() + "/dial.txt") << "ATDT" << host.where() << "\r";
  std::string data;
  for (int i = 0; i < 4096; ++i) data.push_back(static_cast<char>(i * 13));
  std::ofstream(dir.string() + "/data.bin", std::ios::binary) << data;

  Program dial;
  dial.start("rawgive", {dir.string() + "/dial.txt"});
  EXPECT_EQ(dial.finish(), 0);
  const int peer = host.accept_one(5000);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(eventually([&] { return daemon_.status().find("carrier") != std::string::npos; })) << daemon_.status();
  Program give;
  give.start("rawgive", {dir.string() + "/data.bin"});
  EXPECT_EQ(give.finish(), 0);
  EXPECT_TRUE(host_read(peer, data.size()) == data);

  Program take;
  take.start("rawtake", {dir.string() + "/in.bin"});
  ASSERT_TRUE(eventually([&] { return fs::exists(dir.string() + "/in.bin"); }));
  test::peer_write(peer, data);
  const auto size = [&] { return fs::file_size(dir.string() + "/in.bin"); };
  eventually([&] { return size() > data.size(); }, 5.0);
  for (auto last = size(); eventually([&] { return size() != last; }, 0.5);) last = size();
  const uint8_t esc = 0x1B;
  ASSERT_EQ(write(take.stdin_fd, &esc, 1), 1);
  EXPECT_EQ(take.finish(), 0);
  std::ifstream in(dir.string() + "/in.bin", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept.ends_with(data)) << kept.size();
  close(peer);
}

}  // namespace
}  // namespace quorin::driver
