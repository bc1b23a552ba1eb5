// Throughput of rawgive through the daemon onto a pseudo-terminal, read by a plain reader on
// the far end, against writing the same file straight into a pseudo-terminal of the same kind.
#include <pty.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "median_ratio.h"
#include "support/daemon_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads `size` bytes from `fd`; returns the seconds it took from `start`.
double read_all(int fd, size_t size, Clock::time_point start) {
  std::vector<uint8_t> buf(1 << 16);
  size_t got = 0;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  while (got < size) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != size) std::fprintf(stderr, "short read: %zu of %zu\n", got, size);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void make_raw(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

double direct(const std::vector<uint8_t>& data) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
  make_raw(slave);
  const auto start = Clock::now();
  std::thread writer([&] {
    size_t at = 0;
    while (at < data.size()) {
      const ssize_t n = write(master, data.data() + at, std::min<size_t>(data.size() - at, 1 << 16));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  });
  const double secs = read_all(slave, data.size(), start);
  writer.join();
  close(master);
  close(slave);
  return secs;
}

double through_daemon(const std::vector<uint8_t>& data, const std::string& file) {
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) return 0;
  quorin::test::FarEnd far(daemon.pty_of(1));
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(QUORIN_BIN_DIR "/rawgive", "rawgive", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const double secs = read_all(far.fd(), data.size(), start);
  waitpid(pid, nullptr, 0);
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 32;
  std::vector<uint8_t> data(mib << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const std::string file = "/tmp/quorin-bench-" + std::to_string(getpid()) + ".bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
  // Alternately, so a busy moment hurts neither side alone.
  quorin::bench::RatioSeries series("rawgive through quorincom / direct pty write");
  double best_direct = 1e9, best_daemon = 1e9;
  for (int round = 0; round < quorin::bench::bench_rounds(); ++round) {
    const double d = direct(data);
    const double q = through_daemon(data, file);
    series.add_times(q, d);
    best_direct = std::min(best_direct, d);
    best_daemon = std::min(best_daemon, q);
  }
  std::remove(file.c_str());
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("file: %zu MiB\n", mib);
  std::printf("direct into a pty:        %8.1f MB/s (best round)\n", mb / best_direct);
  std::printf("rawgive through quorincom: %8.1f MB/s (best round)\n", mb / best_daemon);
  return series.verdict(0.9);
}
