#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "driver/daemon/line.h"
#include "line_test_util.h"

namespace quorin::driver {
namespace {

using test::Pump;

// A listening socket on 127.0.0.1 with a port the kernel picked.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 4);
  }
  ~Listener() { close(fd); }
  bool pending(int ms = 0) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  int accept_one() const { return accept4(fd, nullptr, nullptr, SOCK_NONBLOCK); }
  std::string line_text() const { return "tcp:127.0.0.1:" + std::to_string(port); }
  int fd = -1;
  uint16_t port = 0;
};

std::unique_ptr<Line> make(const std::string& line_text) {
  std::string error;
  auto line = make_line(line_text, error);
  EXPECT_TRUE(line) << error;
  return line;
}

TEST(LineTcp, DtrConnectsAndBytesPassBothWays) {
  Listener server;
  auto line = make(server.line_text());
  ASSERT_TRUE(line);
  Pump pump(*line);
  const std::string shown = "tcp 127.0.0.1:" + std::to_string(server.port);
  EXPECT_EQ(line->status(), shown + " (not connected)");
  EXPECT_TRUE(line->present());
  pump.wakeups_over(50);
  EXPECT_FALSE(server.pending());  // nothing happens before DTR

  line->set_dtr(true);
  const std::vector<uint8_t> early{'A', 'T', '\r'};
  pump.tx.push(early);  // sent before the connection is up: waits for it
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  EXPECT_EQ(line->status(), shown + " (connected)");
  const int peer = server.accept_one();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(test::read_far_end(peer, early.size(), pump), early);

  const auto bytes = test::all_bytes();  // 0xFF too: no telnet on this line
  test::write_all(peer, bytes);
  ASSERT_TRUE(pump.until([&] { return pump.rx.size() >= bytes.size(); }));
  EXPECT_EQ(pump.take_rx(), bytes);
  pump.tx.push(bytes);
  EXPECT_EQ(test::read_far_end(peer, bytes.size(), pump), bytes);

  // Dropping DTR hangs up: the peer sees the end of the stream.
  line->set_dtr(false);
  EXPECT_FALSE(line->carrier());
  EXPECT_EQ(line->status(), shown + " (not connected)");
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  uint8_t b;
  EXPECT_EQ(read(peer, &b, 1), 0);
  close(peer);
}

TEST(LineTcp, PeerClosingDropsCarrierAndKeepsItsLastBytes) {
  Listener server;
  auto line = make(server.line_text());
  ASSERT_TRUE(line);
  Pump pump(*line);
  line->set_dtr(true);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  int peer = server.accept_one();
  const std::vector<uint8_t> bye{'b', 'y', 'e'};
  test::write_all(peer, bye);
  close(peer);
  ASSERT_TRUE(pump.until([&] { return !line->carrier(); }));
  EXPECT_EQ(pump.take_rx(), bye);
  EXPECT_NE(line->status().find("(not connected: closed by the far end)"), std::string::npos) << line->status();

  // What the program sends now goes nowhere, and no new call is made until DTR is raised again.
  pump.tx.push(bye);
  EXPECT_LE(pump.wakeups_over(100), 1);
  EXPECT_TRUE(pump.tx.empty());
  EXPECT_FALSE(server.pending());
  line->set_dtr(true);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  peer = server.accept_one();
  EXPECT_GE(peer, 0);
  close(peer);
}

TEST(LineTcp, RefusedConnectionIsShownInTheStatus) {
  uint16_t port = 0;
  {
    Listener closed;  // a port that was just free, with nobody listening on it now
    port = closed.port;
  }
  auto line = make("tcp:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(line);
  Pump pump(*line);
  line->set_dtr(true);
  const std::string refused = "tcp 127.0.0.1:" + std::to_string(port) + " (not connected: Connection refused)";
  ASSERT_TRUE(pump.until([&] { return line->status() == refused; })) << line->status();
  EXPECT_FALSE(line->carrier());
  EXPECT_LE(pump.wakeups_over(100), 1);
}

TEST(LineTcp, NameAndBracketedAddressResolve) {
  Listener server;
  auto line = make("tcp:localhost:" + std::to_string(server.port));
  ASSERT_TRUE(line);
  Pump pump(*line);
  line->set_dtr(true);  // localhost may give ::1 first: the next address is tried
  ASSERT_TRUE(pump.until([&] { return line->carrier(); })) << line->status();
  EXPECT_TRUE(make("tcp:[::1]:23"));
}

}  // namespace
}  // namespace quorin::driver
