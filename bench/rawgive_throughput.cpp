// Throughput of rawgive through the daemon onto a pseudo-terminal, read by a plain reader on
// the far end, against writing the same file straight into a pseudo-terminal of the same kind,
// 64 KiB a write, the two alternately round after round (which goes first changes each round).
// Both are timed over their data phase, from the first byte the reader gets to the last, so a
// program's start is not what is measured; the reader is the same for both.
// Run by hand: build-rel/bench/bench_rawgive_throughput [MiB]  (QUORIN_BENCH_ROUNDS for more than 9 rounds)
#include <pty.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "data_phase.h"
#include "median_ratio.h"
#include "support/daemon_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDirectWrite = 64 * 1024;
// Either side's rate on a pseudo-terminal swings by as much as two from one run to the next, as
// the scheduler places the writer, the reader and the kernel's delivery work; more rounds than
// the least keep the median from following a few of them.
constexpr int kLeastRounds = 9;

double direct(const std::vector<uint8_t>& data) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  quorin::bench::make_reader(slave);
  std::thread writer([&] {
    size_t at = 0;
    while (at < data.size()) {
      const ssize_t n = write(master, data.data() + at, std::min(data.size() - at, kDirectWrite));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  });
  const double secs = quorin::bench::read_data_phase(slave, data.size());
  writer.join();
  close(master);
  close(slave);
  return secs;
}

double through_daemon(const std::vector<uint8_t>& data, const std::string& file) {
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) return -1;
  quorin::test::FarEnd far(daemon.pty_of(1));
  quorin::bench::make_reader(far.fd());
  const pid_t pid = quorin::bench::start_rawgive(file);
  const double secs = quorin::bench::read_data_phase(far.fd(), data.size());
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "rawgive ended with status %d\n", status);
    return -1;
  }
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
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("file: %zu MiB\n", mib);
  quorin::bench::RatioSeries series("rawgive through quorincom / direct pty write");
  bool ok = true;
  const int rounds = std::max(kLeastRounds, quorin::bench::bench_rounds());
  for (int round = 0; round < rounds && ok; ++round) {
    // Alternately, and each side first in turn, so a busy moment or a warm cache favours neither.
    double d = 0, q = 0;
    if (round % 2 == 0) {
      d = direct(data);
      q = through_daemon(data, file);
    } else {
      q = through_daemon(data, file);
      d = direct(data);
    }
    ok = d > 0 && q > 0;
    if (!ok) break;
    series.add_times(q, d);
    std::printf("round %d: direct %7.1f MB/s, rawgive %7.1f MB/s, ratio %.2f\n", round + 1, mb / d, mb / q, d / q);
    std::fflush(stdout);
  }
  std::remove(file.c_str());
  if (!ok) {
    std::printf("FAILED\n");
    return 1;
  }
  return series.verdict(0.9);
}
