// Fixtures for the modem emulator's tests: a loop that drives the line on a virtual clock (the
// descriptors are real, the timers run on the time the test sets), a resolver that answers from
// a table, and TCP peers on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/daemon/line_modem.h"

namespace quorin::driver::test {

inline constexpr uint64_t kSecond = 1'000'000'000;

// Answers lookups from a table; a name not in it does not resolve, one marked pending never answers.
class TableResolver final : public modem::Resolver {
 public:
  void add(const std::string& host, const std::string& ipv4) {
    modem::Resolution r;
    auto a = modem::numeric_address(ipv4, 0);
    r.addresses.push_back(*a);
    table_[host] = r;
  }
  void add_pending(const std::string& host) { pending_.push_back(host); }
  int lookups = 0;
  std::vector<std::string> asked;

  std::unique_ptr<modem::Lookup> lookup(const std::string& host, uint16_t port) override {
    ++lookups;
    asked.push_back(host);
    auto l = std::make_unique<Answer>();
    if (std::find(pending_.begin(), pending_.end(), host) != pending_.end()) return l;
    modem::Resolution r;
    if (auto numeric = modem::numeric_address(host, port)) {
      r.addresses.push_back(*numeric);
    } else if (auto it = table_.find(host); it != table_.end()) {
      r = it->second;
      for (auto& a : r.addresses) reinterpret_cast<sockaddr_in*>(&a.addr)->sin_port = htons(port);
    } else {
      r.error = "Name or service not known";
    }
    l->answer = r;
    const uint64_t one = 1;
    if (write(l->event, &one, sizeof one) != sizeof one) ADD_FAILURE() << "eventfd";
    return l;
  }

 private:
  struct Answer final : modem::Lookup {
    Answer() : event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Answer() override { close(event); }
    int fd() const override { return event; }
    std::optional<modem::Resolution> take() override { return std::exchange(answer, std::nullopt); }
    int event;
    std::optional<modem::Resolution> answer;
  };
  std::map<std::string, modem::Resolution> table_;
  std::vector<std::string> pending_;
};

// The daemon's loop around one line, with the clock in the test's hand.
struct ModemPump {
  explicit ModemPump(Line& l) : line(l) {}

  // One turn: waits for the descriptors at most `real_ms` (never for a timer: time stands still
  // until the test moves it).
  void turn(int real_ms = 0) {
    std::vector<pollfd> fds;
    line.collect(fds, rx, tx);
    int timeout = real_ms;
    if (auto wake = line.next_wake_ns(); wake && *wake <= now) timeout = 0;
    poll(fds.data(), fds.size(), timeout);
    line.service(fds, rx, tx, now);
    take();
  }
  // Moves the clock on by `ns`, stopping at every moment the line asks to be woken (and at
  // least every 100 ms), serving the line at each.
  void advance(uint64_t ns) {
    const uint64_t end = now + ns;
    turn();
    while (now < end) {
      std::vector<pollfd> fds;
      line.collect(fds, rx, tx);
      uint64_t next = std::min(end, now + kSecond / 10);
      if (auto wake = line.next_wake_ns(); wake && *wake > now) next = std::min(next, *wake);
      now = next;
      turn();
    }
  }
  bool until(const std::function<bool()>& done, int real_ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      turn(5);
    }
    return true;
  }
  // Runs until the program has received `text` since the last fresh().
  bool until_text(const std::string& text, int real_ms = 3000) {
    return until([&] { return got.find(text, seen) != std::string::npos; }, real_ms);
  }
  void type(const std::string& s) { tx.push({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
  void type(const std::vector<uint8_t>& b) { tx.push(b); }
  // What the program received since the last call.
  std::string fresh() {
    std::string s = got.substr(seen);
    seen = got.size();
    return s;
  }
  // Sends `line` as a command and returns what the modem answered to it.
  std::string command(const std::string& text) {
    fresh();
    type(text);
    for (int i = 0; i < 5; ++i) turn();
    return fresh();
  }
  void take() {
    while (!rx.empty()) got.push_back(static_cast<char>(rx.pop()));
  }

  Line& line;
  ByteRing rx{64 * 1024};
  ByteRing tx{64 * 1024};
  uint64_t now = 1000 * kSecond;
  std::string got;
  size_t seen = 0;
};

// A listening socket on 127.0.0.1 with a port the kernel picked.
struct Listener {
  explicit Listener(int backlog = 8) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, backlog);
  }
  ~Listener() { close(fd); }
  int accept_one(int ms = 2000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  }
  std::string where() const { return "127.0.0.1:" + std::to_string(port); }
  int fd = -1;
  uint16_t port = 0;
};

// Connects to 127.0.0.1:port (a caller of the modem), non-blocking once connected.
inline int call_in(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// Reads from a peer socket while the line keeps being served, until `count` bytes came.
inline std::vector<uint8_t> peer_read(int fd, size_t count, ModemPump& pump, int real_ms = 3000) {
  std::vector<uint8_t> got;
  pump.until(
      [&] {
        uint8_t buf[4096];
        for (;;) {
          const ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0) break;
          got.insert(got.end(), buf, buf + n);
        }
        return got.size() >= count;
      },
      real_ms);
  return got;
}

inline void peer_write(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) at += static_cast<size_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
inline void peer_write(int fd, const std::string& s) { peer_write(fd, std::vector<uint8_t>(s.begin(), s.end())); }

inline std::vector<uint8_t> every_byte() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return v;
}

inline std::unique_ptr<ModemLine> make_modem(const ModemLineOptions& options, std::shared_ptr<TableResolver> resolver) {
  std::string error;
  auto line = ModemLine::create(options, std::move(resolver), error);
  EXPECT_TRUE(line) << error;
  return line;
}

}  // namespace quorin::driver::test
