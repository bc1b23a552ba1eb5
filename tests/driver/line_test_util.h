// A tiny daemon loop for the line tests (collect → poll → service), and a far end on a pty.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/daemon/line.h"

namespace quorin::driver::test {

inline uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Pump {
  explicit Pump(Line& l) : line(l) {}

  // One turn of the loop, waiting at most `max_ms`; returns false when poll just timed out.
  bool turn(int max_ms) {
    std::vector<pollfd> fds;
    line.collect(fds, rx, tx);
    int timeout = max_ms;
    if (auto wake = line.next_wake_ns()) {
      const uint64_t now = now_ns();
      const int until = *wake <= now ? 0 : static_cast<int>((*wake - now + 999'999) / 1'000'000);
      if (until < timeout) timeout = until;
    }
    const int n = poll(fds.data(), fds.size(), timeout);
    line.service(fds, rx, tx, now_ns());
    return n > 0 || timeout < max_ms;
  }

  // Runs turns until `done` holds or `ms` have passed; returns whether it held.
  bool until(const std::function<bool()>& done, int ms = 2000) {
    const uint64_t end = now_ns() + static_cast<uint64_t>(ms) * 1'000'000u;
    while (!done()) {
      const uint64_t now = now_ns();
      if (now >= end) return false;
      turn(static_cast<int>((end - now) / 1'000'000) + 1);
      ++turns;
    }
    return true;
  }

  // Runs the loop for `ms` and counts the turns that woke before the time was up.
  int wakeups_over(int ms) {
    int wakes = 0;
    const uint64_t end = now_ns() + static_cast<uint64_t>(ms) * 1'000'000u;
    for (uint64_t now = now_ns(); now < end; now = now_ns()) {
      if (turn(static_cast<int>((end - now) / 1'000'000) + 1)) ++wakes;
    }
    return wakes;
  }

  std::vector<uint8_t> take_rx() {
    std::vector<uint8_t> out;
    while (!rx.empty()) out.push_back(rx.pop());
    return out;
  }

  Line& line;
  ByteRing rx{8192};
  ByteRing tx{8192};
  int turns = 0;
};

inline std::vector<uint8_t> all_bytes() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return v;
}

inline void make_raw(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// Reads `count` bytes from `fd` (waiting up to `ms` in all) while the line keeps being serviced.
inline std::vector<uint8_t> read_far_end(int fd, size_t count, Pump& pump, int ms = 2000) {
  std::vector<uint8_t> got;
  pump.until(
      [&] {
        uint8_t buf[512];
        pollfd p{fd, POLLIN, 0};
        while (got.size() < count && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
          const ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0) break;
          got.insert(got.end(), buf, buf + n);
        }
        return got.size() >= count;
      },
      ms);
  return got;
}

inline void write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// A pseudo-terminal made by the test, playing the device behind a tty line.
struct TestPty {
  TestPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(master);
    unlockpt(master);
    char name[128];
    ptsname_r(master, name, sizeof name);
    slave = name;
  }
  ~TestPty() { close_master(); }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  termios slave_termios() const {
    termios t{};
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcgetattr(fd, &t);
    ::close(fd);
    return t;
  }
  int master = -1;
  std::string slave;
};

}  // namespace quorin::driver::test
