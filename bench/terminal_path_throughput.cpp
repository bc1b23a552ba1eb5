// The whole terminal path: bytes written into the far end of a pty line → quorincom → the
// driver client → quorin's terminal loop and emulation → its renderer, against libvterm's parse
// rate of the same stream in the same run. A key typed in the middle of the stream must reach
// the line while the stream still flows.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/config_record.h"
#include "median_ratio.h"
#include "support/daemon_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string stream(size_t size) {
  std::mt19937 rng(5);
  const char* words[] = {"modem ", "line ", "QUORIN ", "transfer ", "carrier ", "bits ", "1200 ", "OK "};
  std::string out;
  while (out.size() < size) {
    for (int i = 0; i < 9; ++i) out += words[rng() % 8];
    out += (rng() % 4 == 0) ? "\x1b[K\r\n" : "\r\n";
  }
  out.resize(size);
  return out;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 16;
  const std::string data = stream(mib << 20);

  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) return 1;
  quorin::test::FarEnd far(daemon.pty_of(1));
  const std::string home = "/tmp/quorin-path-home-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(home);
  setenv("QUORIN", home.c_str(), 1);
  // VT100, so that a cursor report request can mark the end of the stream.
  quorin::core::ConfigRecord config = quorin::core::default_config_record();
  config.default_settings.emulation = 2;
  if (FILE* f = std::fopen((home + "QUORIN.CNF").c_str(), "wb")) {
    std::fwrite(&config, sizeof(config), 1, f);
    std::fclose(f);
  }
  setenv("TERM", "xterm", 0);
  int master = -1;
  winsize ws{25, 80, 0, 0};
  const pid_t quorin = forkpty(&master, nullptr, nullptr, &ws);
  if (quorin == 0) {
    execl(QUORIN_BIN_DIR "/quorin", "quorin", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::atomic<bool> running = true;
  std::atomic<uint64_t> rendered = 0;
  std::thread screen([&] {
    char buf[65536];
    while (running) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(master, buf, sizeof(buf));
      if (n <= 0) break;
      rendered += static_cast<uint64_t>(n);
    }
  });
  // First run: the phone directory is created on yes, the missing help file is noted.
  for (const char* answer : {"y", "\r"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (write(master, answer, 1) != 1) break;
  }
  // The banner's pause, the modem reset and set-up (which nobody answers) take several seconds.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  far.read_bytes(1 << 20, 0.3);

  // Rounds of the stream, then a cursor report request: its answer comes once every byte before
  // it is shown; libvterm parses the same stream between the rounds. In the first round a key is
  // typed 50 ms into the stream and must reach the line while the stream still flows.
  quorin::bench::RatioSeries series("pty -> quorincom -> quorin -> renderer / libvterm parse");
  double whole = -1, parse = -1, key_seen = -1;
  for (int round = 0; round < quorin::bench::bench_rounds(); ++round) {
    const auto start = Clock::now();
    double done = -1;
    std::thread writer([&] {
      far.write_all(std::vector<uint8_t>(data.begin(), data.end()));
      far.write_text("\x1b[6n");
    });
    if (round == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const uint8_t key = 'k';
      if (write(master, &key, 1) != 1) key_seen = -2;
    }
    std::string replies;
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit && done < 0) {
      auto got = far.read_bytes(64, 0.05);
      for (uint8_t b : got) {
        replies += static_cast<char>(b);
        if (b == 'k' && key_seen == -1) key_seen = seconds_since(start);
        if (b == 'R' && replies.find("\x1b[") != std::string::npos) done = seconds_since(start);
      }
    }
    writer.join();
    if (done < 0) break;

    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    const auto t0 = Clock::now();
    for (size_t at = 0; at < data.size(); at += 4096) vterm_input_write(vt, data.data() + at, std::min<size_t>(4096, data.size() - at));
    const double parsed = seconds_since(t0);
    vterm_free(vt);
    series.add_times(done, parsed);
    whole = whole < 0 ? done : std::min(whole, done);
    parse = parse < 0 ? parsed : std::min(parse, parsed);
  }

  running = false;
  kill(quorin, SIGTERM);
  waitpid(quorin, nullptr, 0);
  screen.join();
  std::filesystem::remove_all(home);

  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("stream: %zu MiB of text lines\n", mib);
  if (whole < 0) {
    std::printf("the stream did not come through in time\n");
    return 1;
  }
  std::printf("pty -> quorincom -> quorin -> renderer: %8.1f MB/s (best round %.2f s, %.1f MB drawn on the terminal)\n",
              mb / whole, whole, static_cast<double>(rendered.load()) / 1e6);
  std::printf("libvterm parse rate:                    %8.1f MB/s (best round)\n", mb / parse);
  std::printf("key typed 50 ms into the stream reached the line after %.3f s\n", key_seen);
  return series.verdict(1.0);
}
