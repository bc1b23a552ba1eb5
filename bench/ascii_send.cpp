// Throughput of SA X (no delay) of a 32 MiB text file through quorincom's pty line to a plain
// reader on the far end, against rawgive of the same file on the same kind of line, the two
// alternately round after round. Each is timed over its data phase, from the first byte on the
// line to the last, so the start of a program (which the file's few milliseconds on a fast line
// would drown in) is not what is measured. Run by hand: build/bench/bench_ascii_send [MiB].
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "data_phase.h"
#include "median_ratio.h"
#include "support/daemon_fixture.h"
#include "support/quorin_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Printable lines ending in LF: a text file that SA sends as it is.
std::vector<uint8_t> text_file(size_t size) {
  std::vector<uint8_t> data;
  data.reserve(size);
  for (size_t line = 0; data.size() < size; ++line) {
    const std::string text = "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
    data.insert(data.end(), text.begin(), text.end());
  }
  data.resize(size);
  data.back() = '\n';
  return data;
}

double rawgive(const fs::path& file, size_t size) {
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) return -1;
  quorin::test::FarEnd far(daemon.pty_of(1));
  quorin::bench::make_reader(far.fd());
  const pid_t pid = quorin::bench::start_rawgive(file.string());
  const double secs = quorin::bench::read_data_phase(far.fd(), size);
  waitpid(pid, nullptr, 0);
  return secs;
}

double ascii_send(const fs::path& base, const fs::path& file, size_t size) {
  const fs::path home = base / "home", work = base / "work";
  fs::remove_all(base);
  fs::create_directories(work);
  quorin::test::prepare_quorin_home(home);
  fs::copy_file(file, work / "BIG.TXT");
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) return -1;
  quorin::test::FarEnd far(daemon.pty_of(1));
  quorin::test::QuorinProcess q;
  if (!q.start(home, work, {"!"}, (daemon.folder() / "sock").string()) || !q.shows("Terminal Active", 20)) {
    std::fprintf(stderr, "quorin did not start\n%s", q.screen().c_str());
    return -1;
  }
  far.read_bytes(4096, 1.0);  // the modem set-up of the start
  quorin::bench::make_reader(far.fd());
  q.type("\x1b" "c");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  q.type("SA BIG.TXT X");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  q.type("\r");
  const double secs = quorin::bench::read_data_phase(far.fd(), size);
  q.gone("File: BIG.TXT.", 30);
  q.stop();
  fs::remove_all(base);
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 32;
  const std::vector<uint8_t> data = text_file(mib << 20);
  const fs::path base = fs::temp_directory_path() / ("quorin-bench-ascii-" + std::to_string(getpid()));
  const fs::path file = fs::temp_directory_path() / ("quorin-bench-ascii-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  quorin::bench::RatioSeries series("SA X / rawgive through quorincom");
  double best_raw = 1e9, best_sa = 1e9;
  bool ok = true;
  for (int round = 0; round < quorin::bench::bench_rounds() && ok; ++round) {
    const double raw = rawgive(file, data.size());
    const double sa = ascii_send(base, file, data.size());
    ok = raw > 0 && sa > 0;
    if (ok) {
      series.add_times(sa, raw);
      best_raw = std::min(best_raw, raw);
      best_sa = std::min(best_sa, sa);
    }
  }
  fs::remove(file);
  if (!ok) {
    std::printf("FAILED\n");
    return 1;
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("file: %zu MiB of text\n", mib);
  std::printf("rawgive through quorincom:  %8.1f MB/s (best round)\n", mb / best_raw);
  std::printf("QUORIN SA X through it:     %8.1f MB/s (best round)\n", mb / best_sa);
  return series.verdict(0.8);
}
