// A line between two descriptors (pty masters, a daemon's pty line, sockets), passed through on a
// thread of its own: unchanged, or — seeded — with about one byte in `one_in` corrupted, dropped,
// or preceded by an inserted byte. The seed and every fault are kept so a failure can be replayed.
// A tap sees what passes (after the faults) with the time it passed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorin::test {

struct LineNoise {
  uint64_t seed = 0;
  unsigned one_in = 0;  // 0: no faults
};

class LineRelay {
 public:
  using Clock = std::chrono::steady_clock;
  // `from` is 0 for bytes read from a (going to b), 1 for the other way.
  using Tap = std::function<void(int from, const uint8_t* bytes, size_t count, Clock::time_point when)>;
  LineRelay(int a, int b, LineNoise noise = {}, Tap tap = {}) : fds_{a, b}, noise_(noise), tap_(std::move(tap)) {
    for (int fd : fds_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    rng_[0].seed(noise.seed * 2 + 1);
    rng_[1].seed(noise.seed * 2 + 2);
    thread_ = std::thread([this] { run(); });
  }
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;
  ~LineRelay() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    const char x = 0;
    if (::write(stop_[1], &x, 1) < 0) {}
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  // The faults made so far, one a line ("a->b byte 1234: corrupt 41->c3"), after the seed.
  std::string fault_report() {
    std::lock_guard lock(mutex_);
    std::string text = "noise seed " + std::to_string(noise_.seed) + ", one fault in " +
                       std::to_string(noise_.one_in) + " bytes, " + std::to_string(faults_) + " faults\n";
    return text + log_;
  }
  size_t faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  size_t passed(int from) const { return passed_[from]; }

 private:
  enum Fault { kCorrupt, kDrop, kInsert };

  void run() {
    std::vector<uint8_t> in(4096), out;
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
      pollfd p[3] = {{stop_[0], POLLIN, 0}, {open[0] ? fds_[0] : -1, POLLIN, 0}, {open[1] ? fds_[1] : -1, POLLIN, 0}};
      if (poll(p, 3, -1) < 0) continue;
      if (p[0].revents) return;
      for (int from = 0; from < 2; ++from) {
        if (!p[from + 1].revents) continue;
        const ssize_t n = ::read(fds_[from], in.data(), in.size());
        if (n <= 0) {
          if (n < 0 && errno == EAGAIN) continue;
          // The end of a socket goes on to the other side; a pty master whose far end closed reads EIO.
          open[from] = false;
          shutdown(fds_[1 - from], SHUT_WR);
          continue;
        }
        out.clear();
        damage(from, in.data(), static_cast<size_t>(n), out);
        if (tap_) tap_(from, out.data(), out.size(), Clock::now());
        write_all(fds_[1 - from], out);
      }
    }
  }

  void damage(int from, const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < count; ++i) {
      uint8_t b = bytes[i];
      const size_t at = passed_[from]++;
      if (noise_.one_in == 0 || rng_[from]() % noise_.one_in != 0) {
        out.push_back(b);
        continue;
      }
      const auto kind = static_cast<Fault>(rng_[from]() % 3);
      const uint8_t other = static_cast<uint8_t>(rng_[from]());
      char line[96];
      if (kind == kCorrupt) {
        const uint8_t damaged = static_cast<uint8_t>(b ^ (other == 0 ? 1 : other));
        std::snprintf(line, sizeof line, "%s byte %zu: corrupt %02x->%02x\n", from == 0 ? "a->b" : "b->a", at, b,
                      damaged);
        out.push_back(damaged);
      } else if (kind == kDrop) {
        std::snprintf(line, sizeof line, "%s byte %zu: drop %02x\n", from == 0 ? "a->b" : "b->a", at, b);
      } else {
        std::snprintf(line, sizeof line, "%s byte %zu: insert %02x before %02x\n", from == 0 ? "a->b" : "b->a", at,
                      other, b);
        out.push_back(other);
        out.push_back(b);
      }
      std::lock_guard lock(mutex_);
      ++faults_;
      log_ += line;
    }
  }

  void write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop_[0], POLLIN, 0}};
      poll(p, 2, 100);
      if (p[1].revents) return;
    }
  }

  int fds_[2];
  int stop_[2] = {-1, -1};
  LineNoise noise_;
  Tap tap_;
  std::mt19937_64 rng_[2];
  std::atomic<size_t> passed_[2] = {0, 0};
  std::mutex mutex_;
  size_t faults_ = 0;
  std::string log_;
  std::thread thread_;
};

}  // namespace quorin::test
