// What the benches of a byte stream onto a line share: a far-end reader that times the data
// phase (from the first byte it gets to the last), the same for every side measured, and rawgive
// started on the line of a running daemon.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quorin::bench {

// A reader that gets nothing for this long gives up (in tenths of a second, as VTIME counts).
constexpr cc_t kSilenceTenths = 10;
constexpr int kSilencesAllowed = 30;

// Blocking reads that come back after a second of silence.
inline void make_reader(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = kSilenceTenths;
  tcsetattr(fd, TCSANOW, &t);
}

// Reads `size` bytes from `fd` (made a reader first); the seconds from the first of them to the
// last, or -1 when they did not all come.
inline double read_data_phase(int fd, size_t size) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> buf(1 << 16);
  size_t got = 0;
  int silences = 0;
  Clock::time_point first{};
  while (got < size && silences < kSilencesAllowed) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) {
      ++silences;
      continue;
    }
    if (got == 0) first = Clock::now();
    got += static_cast<size_t>(n);
  }
  if (got != size) {
    std::fprintf(stderr, "short read: %zu of %zu\n", got, size);
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - first).count();
}

// rawgive of `file` on the line of the daemon that the environment names, its output to nowhere.
inline pid_t start_rawgive(const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(QUORIN_BIN_DIR "/rawgive", "rawgive", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace quorin::bench
