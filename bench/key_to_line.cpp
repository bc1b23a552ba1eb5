// A key typed while the host floods the screen must reach the line at once (target: a median
// within 10 ms). quorin runs on a pty line of the real quorincom, in the ANSI emulation, drawing
// a continuous stream of text lines into its own pseudo-terminal; picocom, a plain terminal
// program that copies keys to a pty line and the line to its screen, gets the same stream on a
// pty pair of its own. Rounds alternate between the two: after a random pause a key goes to the
// program's keyboard, and the time until it comes out at the line's far end is noted.
//
//   bench_key_to_line [ROUNDS]     (60 by default)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/config_record.h"
#include "support/child_launch.h"
#include "support/daemon_fixture.h"
#include "support/quorin_process.h"
#include "terminal/emulation.h"

namespace fs = std::filesystem;
using namespace quorin::test;

namespace {

using Clock = std::chrono::steady_clock;

std::string flood_text() {
  std::mt19937 rng(7);
  const char* words[] = {"modem ", "line ", "QUORIN ", "carrier ",
                         "\x1b[1mbold\x1b[0m ", "1200 ", "OK ", "\x1b[32mok\x1b[m "};
  std::string out;
  while (out.size() < (1u << 16)) {
    for (int i = 0; i < 9; ++i) out += words[rng() % 8];
    out += (rng() % 4 == 0) ? "\x1b[K\r\n" : "\r\n";
  }
  return out;
}

// Writes the stream into `fd` for as long as `running` holds, as fast as the reader takes it.
void flood(int fd, const std::string& text, const std::atomic<bool>& running, std::atomic<uint64_t>& sent) {
  size_t at = 0;
  while (running) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = write(fd, text.data() + at, std::min<size_t>(4096, text.size() - at));
    if (n > 0) {
      at = (at + static_cast<size_t>(n)) % text.size();
      sent += static_cast<uint64_t>(n);
    }
  }
}

// Reads and forgets what a program draws, as its terminal would.
void drain(int fd, const std::atomic<bool>& running) {
  char buf[65536];
  while (running) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    if (read(fd, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Types `key` on `keyboard` and waits for it on `line`: milliseconds, or -1 after two seconds.
// Only the program's own sends come out at the line's far end, so nothing else is the key.
double key_round(int keyboard, int line, char key) {
  const auto start = Clock::now();
  if (write(keyboard, &key, 1) != 1) return -1;
  while (Clock::now() - start < std::chrono::seconds(2)) {
    pollfd p{line, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[256];
    const ssize_t n = read(line, buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == key) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  return -1;
}

double at_fraction(std::vector<double> v, double f) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(f * static_cast<double>(v.size())))];
}

void make_raw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const std::string text = flood_text();

  DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) return 1;
  FarEnd far(daemon.pty_of(1));
  const fs::path home = fs::temp_directory_path() / ("quorin-key-bench-" + std::to_string(getpid()));
  prepare_quorin_home(home);
  quorin::core::ConfigRecord config = quorin::core::default_config_record();
  config.default_settings.emulation = quorin::terminal::kEmulationAnsi;
  config.key_help = 0;
  if (FILE* f = std::fopen((home / "QUORIN.CNF").c_str(), "wb")) {
    std::fwrite(&config, sizeof config, 1, f);
    std::fclose(f);
  }
  QuorinProcess quorin;
  if (!quorin.start(home, home, {"!"}) || !quorin.shows("Off Line", 30.0)) {
    std::fprintf(stderr, "quorin did not come up:\n%s\n", quorin.screen().c_str());
    return 1;
  }
  far.read_bytes(1 << 20, 0.5);  // the modem set-up nobody answers

  // picocom on a pty pair of its own, on a pseudo-terminal as its screen and keyboard.
  int line_master = -1, line_slave = -1;
  if (openpty(&line_master, &line_slave, nullptr, nullptr, nullptr) != 0) return 1;
  make_raw(line_master);
  make_raw(line_slave);
  const std::string line_path = ttyname(line_slave);
  ChildLaunch launch("picocom", {"-q", "-b", "115200", "--noreset", "--nolock", line_path});
  launch.prepare();
  int peer_keyboard = -1;
  winsize size{25, 80, 0, 0};
  const pid_t peer = forkpty(&peer_keyboard, nullptr, nullptr, &size);
  if (peer == 0) launch.exec();
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::atomic<bool> running = true;
  std::atomic<uint64_t> quorin_flooded = 0, peer_flooded = 0;
  const auto flood_start = Clock::now();
  std::thread quorin_flood(flood, far.fd(), std::cref(text), std::cref(running), std::ref(quorin_flooded));
  std::thread peer_flood(flood, line_master, std::cref(text), std::cref(running), std::ref(peer_flooded));
  std::thread peer_screen(drain, peer_keyboard, std::cref(running));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::mt19937 rng(11);
  std::vector<double> ours, theirs;
  int lost = 0;
  for (int i = 0; i < rounds; ++i) {
    for (int who = 0; who < 2; ++who) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + rng() % 40));
      const char key = static_cast<char>('a' + i % 26);
      const double ms =
          who == 0 ? key_round(quorin.master(), far.fd(), key) : key_round(peer_keyboard, line_master, key);
      if (ms < 0) {
        ++lost;
        continue;
      }
      (who == 0 ? ours : theirs).push_back(ms);
    }
  }
  running = false;
  const double flood_seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
  quorin_flood.join();
  peer_flood.join();
  peer_screen.join();
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  quorin.stop();
  fs::remove_all(home);

  std::printf("key typed during a flood to the line, %d rounds each (ms):\n", rounds);
  std::printf("  quorin (ANSI, quorincom pty line): median %6.2f  90th %6.2f  longest %6.2f\n",
              at_fraction(ours, 0.5), at_fraction(ours, 0.9), at_fraction(ours, 1.0));
  std::printf("  picocom (pty pair):                median %6.2f  90th %6.2f  longest %6.2f\n",
              at_fraction(theirs, 0.5), at_fraction(theirs, 0.9), at_fraction(theirs, 1.0));
  std::printf("  the floods meanwhile: quorin %.1f MB/s, picocom %.1f MB/s\n",
              static_cast<double>(quorin_flooded.load()) / 1e6 / flood_seconds,
              static_cast<double>(peer_flooded.load()) / 1e6 / flood_seconds);
  std::printf("  target: quorin's median within 10 ms; ratio to picocom %.2f; keys lost: %d\n",
              at_fraction(ours, 0.5) / std::max(at_fraction(theirs, 0.5), 1e-3), lost);
  return lost == 0 && at_fraction(ours, 0.5) <= 10.0 ? 0 : 1;
}
