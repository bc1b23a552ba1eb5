// WAIT's reaction through the real quorincom on a pty line: a peer at the line's far end sends a
// prompt after a random pause, and WAIT (the handler itself, in this process) waits for it. The
// time from the prompt's last byte being written to the line until WAIT returns 2, over 100
// rounds, against a plain reader blocked in poll() on a pty pair that waits for the same text
// after the same pauses. Then the CPU this process uses while WAIT waits for a host that stays
// silent. Run by hand: build/bench/bench_wait_reaction [ROUNDS].
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/split_words.h"
#include "core/command_line.h"
#include "core/program_state.h"
#include "driver/client/driver_client.h"
#include "median_ratio.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "scripts/wait_command.h"
#include "serial/carrier_watch.h"
#include "support/daemon_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorin::test::DaemonProcess;
using quorin::test::FarEnd;

const std::string kPrompt = "Last seen: today\r\nlogin:";

int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Writes the prompt after `pause_ms` and gives the moment its last byte went into the line.
void send_prompt(int fd, int pause_ms, std::atomic<int64_t>& last_byte_at) {
  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  const std::string head = kPrompt.substr(0, kPrompt.size() - 1);
  if (write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) std::perror("write");
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  last_byte_at = now_ns();
  if (write(fd, &kPrompt.back(), 1) != 1) std::perror("write");
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile_ms(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The peer: a reader blocked in poll() on a pty pair's master, looking for the same text.
std::vector<double> plain_reader_rounds(int rounds, std::mt19937& random) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::vector<double> ms;
  std::uniform_int_distribution<int> pause(20, 200);
  for (int r = 0; r < rounds; ++r) {
    std::atomic<int64_t> last_byte_at{0};
    std::thread peer(send_prompt, slave, pause(random), std::ref(last_byte_at));
    std::string seen;
    while (seen.size() < kPrompt.size() || seen.compare(seen.size() - 6, 6, "login:") != 0) {
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, -1);
      char buf[256];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
    const int64_t done = now_ns();
    peer.join();
    ms.push_back(static_cast<double>(done - last_byte_at) / 1e6);
  }
  close(master);
  close(slave);
  return ms;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty"})) {
    std::fprintf(stderr, "quorincom did not start\n");
    return 1;
  }
  FarEnd far(daemon.pty_of(1));
  if (far.fd() < 0) {
    std::fprintf(stderr, "cannot open the line's far end\n");
    return 1;
  }

  using namespace quorin;
  platform::RealClock clock;
  platform::IdleGate gate(clock);
  platform::install_pc(clock, gate);
  platform::VideoMemory video;
  platform::ScriptedKeyboard keyboard(&gate);
  platform::pc().video = &video;
  platform::pc().keyboard = &keyboard;
  driver::Presence presence;
  std::string message;
  auto client = driver::DriverClient::connect(&gate, presence, message);
  if (!client) {
    std::fprintf(stderr, "cannot reach quorincom: %s\n", message.c_str());
    return 1;
  }
  core::program_state().driver = client.get();
  serial::install_line_hooks();

  std::mt19937 random(14);
  std::uniform_int_distribution<int> pause(20, 200);
  std::vector<double> wait_ms;
  int failed = 0;
  for (int r = 0; r < rounds; ++r) {
    std::atomic<int64_t> last_byte_at{0};
    std::thread peer(send_prompt, far.fd(), pause(random), std::ref(last_byte_at));
    const commands::SplitLine line("WAIT \"LOGIN:\" 5 5");
    const core::CommandStatus status = scripts::wait_command(line.words());
    const int64_t done = now_ns();
    peer.join();
    if (status != core::kStatusDone) {
      ++failed;
      continue;
    }
    wait_ms.push_back(static_cast<double>(done - last_byte_at) / 1e6);
  }
  const std::vector<double> plain_ms = plain_reader_rounds(rounds, random);

  // A host that stays silent: WAIT's first limit of 3 s, about 3.45 s of waiting.
  const double cpu_before = cpu_seconds();
  const long daemon_before = daemon.cpu_ticks();
  const auto wall_before = Clock::now();
  const commands::SplitLine never("WAIT \"NEVER\" 1 3");
  scripts::wait_command(never.words());
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  const double cpu = cpu_seconds() - cpu_before;
  const double daemon_cpu = static_cast<double>(daemon.cpu_ticks() - daemon_before) / static_cast<double>(sysconf(_SC_CLK_TCK));

  const double wait_median = median_ms(wait_ms), plain_median = median_ms(plain_ms);
  std::printf("WAIT reaction over %d rounds (%d failed): median %.3f ms, 90th percentile %.3f ms (target: median under 5 ms)\n",
              rounds, failed, wait_median, percentile_ms(wait_ms, 0.9));
  std::printf("plain poll() reader on a pty pair:  median %.3f ms, 90th percentile %.3f ms\n", plain_median,
              percentile_ms(plain_ms, 0.9));
  std::printf("ratio WAIT / plain reader (medians): %.1f\n", plain_median > 0 ? wait_median / plain_median : 0.0);
  std::printf("WAIT for a silent host: %.2f s of waiting, CPU %.3f%% of a core (target under 1%%), quorincom %.3f%%\n",
              wall, 100.0 * cpu / wall, 100.0 * daemon_cpu / wall);
  if (failed != 0) return 1;
  return quorin::bench::worst({quorin::bench::verdict_below("WAIT reaction, median", wait_median, 5.0, "ms"),
                               quorin::bench::verdict_below("WAIT on a silent host, CPU", 100.0 * cpu / wall, 1.0, "%")});
}
