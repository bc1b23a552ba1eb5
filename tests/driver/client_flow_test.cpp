// The client library against the real quorincom when more arrives than the program reads: a
// host that floods and hangs up, requests made while the receive ring is full, the carrier drop
// behind the last byte, and unread bytes handed to a child.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "driver/client/driver_client.h"
#include "modem_test_util.h"
#include "platform/pc.h"
#include "support/daemon_fixture.h"

namespace quorin::driver {
namespace {

using quorin::test::DaemonProcess;
using quorin::test::eventually;
using quorin::test::FarEnd;
using Clock = std::chrono::steady_clock;

constexpr size_t kFlood = 8 * 1024 * 1024;

// Numbers one a line, as `seq` prints them, until `size` bytes.
std::string numbers(size_t size) {
  std::string s;
  s.reserve(size + 16);
  for (unsigned i = 1; s.size() < size; ++i) s += std::to_string(i) + "\n";
  s.resize(size);
  return s;
}

class ClientFlow : public testing::Test {
 protected:
  void keep_awake() { gate_.wake_at(platform::WakeSlot::Pause, clock_.monotonic_ns() + 20'000'000); }
  std::unique_ptr<DriverClient> connect() {
    Presence presence;
    std::string message;
    auto c = DriverClient::connect(&gate_, presence, message);
    EXPECT_TRUE(c) << message;
    return c;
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
  // Reads at most `most` bytes of what has come.
  size_t take(DriverClient& c, std::string& got, size_t most) {
    size_t n = 0;
    keep_awake();
    while (n < most && c.receive_ready()) {
      got.push_back(static_cast<char>(c.receive_byte()));
      ++n;
    }
    return n;
  }
  // A request the program makes while data waits (the key reader's carrier watch asks the call
  // clock): it must be answered at once, however much is unread.
  void ask_quickly(DriverClient& c) {
    const auto start = Clock::now();
    EXPECT_NE(c.modem_check_status(), 0);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "a request waited behind received data";
  }

  platform::RealClock clock_;
  platform::IdleGate gate_{clock_};
  DaemonProcess daemon_;
};

TEST_F(ClientFlow, HostThatFloodsAndHangsUpIsReadToTheEndWhileRequestsAreAnswered) {
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  test::Listener host;
  auto c = connect();
  ASSERT_TRUE(c);
  c->select_port(0);
  send(*c, "ATE0V1X4DT" + host.where() + "\r");
  const int peer = host.accept_one(5000);
  ASSERT_GE(peer, 0);
  const std::string flood = numbers(kFlood);
  std::thread writer([&] {
    fcntl(peer, F_SETFL, 0);
    size_t at = 0;
    while (at < flood.size()) {
      const ssize_t n = write(peer, flood.data() + at, flood.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(peer);
  });

  std::string got;
  ASSERT_TRUE(eventually([&] {
    take(*c, got, 1);
    return got.find("CONNECT") != std::string::npos && c->carrier_detect() != 0;
  }));
  // The program looks away long enough for every queue on the way to fill.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 5; ++i) ask_quickly(*c);

  // Then it reads slowly, asking between pieces, until the carrier goes.
  const auto until = Clock::now() + std::chrono::seconds(60);
  bool carrier_gone = false;
  while (Clock::now() < until && !carrier_gone) {
    if (take(*c, got, 64 * 1024) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ask_quickly(*c);
    carrier_gone = c->carrier_detect() == 0;
  }
  writer.join();
  EXPECT_TRUE(carrier_gone);
  const size_t read_at_drop = got.size();
  // The last bytes and the result are all there, in order.
  EXPECT_TRUE(eventually([&] {
    take(*c, got, SIZE_MAX);
    return got.ends_with("NO CARRIER\r\n");
  })) << got.substr(got.size() - std::min<size_t>(got.size(), 200));
  const size_t start = got.find("CONNECT");
  ASSERT_NE(start, std::string::npos);
  const size_t data_at = got.find("\r\n", start) + 2;
  const size_t data_end = got.rfind("\r\nNO CARRIER\r\n");
  ASSERT_GE(data_end, data_at);
  EXPECT_TRUE(got.compare(data_at, data_end - data_at, flood) == 0)
      << "received " << data_end - data_at << " of " << flood.size() << " bytes, or out of order";
  // The carrier went only after the last byte the host sent, so a carrier watch that flushes
  // the line loses none of it.
  EXPECT_GE(read_at_drop, data_end) << "the carrier dropped with bytes still unread";
}

// A program that runs another while much is unread: the child gets all of it, first.
TEST_F(ClientFlow, EveryUnreadByteReachesTheChild) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto parent = connect();
  ASSERT_TRUE(parent);
  parent->select_port(0);
  FarEnd far(daemon_.pty_of(1));
  const std::string text = numbers(200 * 1024);
  far.write_text(text);
  std::string got;
  ASSERT_TRUE(eventually([&] { return take(*parent, got, 1) == 1; }));
  // Let the rest fill the parent's ring before the hand-over.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  parent->call_clock(kChildStarts);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    platform::RealClock clock;
    platform::IdleGate gate{clock};
    Presence presence;
    std::string message;
    auto mine = DriverClient::connect(&gate, presence, message);
    std::string read_here;
    if (mine) {
      eventually([&] {
        gate.wake_at(platform::WakeSlot::Pause, clock.monotonic_ns() + 20'000'000);
        while (mine->receive_ready()) read_here.push_back(static_cast<char>(mine->receive_byte()));
        return read_here.size() >= text.size() - 1;
      }, 10.0);
    }
    const char verdict = read_here == text.substr(1) ? 'Y' : 'N';
    (void)!write(report[1], &verdict, 1);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  char verdict = 0;
  EXPECT_EQ(read(report[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'Y');
  parent->call_clock(kChildEnded);
  close(report[0]);
  close(report[1]);
}

}  // namespace
}  // namespace quorin::driver
