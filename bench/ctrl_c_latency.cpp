// Ctrl-C during a flood on a real telnet host: bash on the real telnetd runs `yes`, the user
// types Ctrl-C, and the time until the prompt is back as the window's last line is measured for
// QUORIN (dialing through the built-in modem) and for the plain telnet client in the same kind of
// tmux window, in alternate rounds. Run by hand: build/bench/bench_ctrl_c.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dial_home.h"
#include "median_ratio.h"
#include "support/daemon_fixture.h"
#include "support/telnet_host.h"
#include "support/tmux_window.h"
#include "terminal/emulation.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorin::test::DaemonProcess;
using quorin::test::TelnetHost;
using quorin::test::TmuxWindow;

constexpr const char* kPrompt = "READY$";
constexpr const char* kFlood = "flood-of-lines-from-yes";

// The window's last line with text on it.
std::string last_line(const std::string& screen) {
  size_t end = screen.find_last_not_of(" \n");
  if (end == std::string::npos) return "";
  const size_t start = screen.rfind('\n', end);
  return screen.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// With the host's prompt showing: starts the flood, lets it run, types Ctrl-C and gives the
// seconds until the prompt is the last line again; negative when it did not come back.
double ctrl_c_seconds(const TmuxWindow& window, double limit) {
  if (!window.shows(kPrompt, limit)) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  window.keys(std::string("'yes ") + kFlood + "' Enter");
  // The flood has filled the window, and goes on for a second more.
  if (!window.shows(std::string(kFlood) + "\n" + kFlood, limit)) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto start = Clock::now();
  window.keys("C-c");
  while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
    if (last_line(window.screen()).starts_with(kPrompt)) return std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const fs::path home = fs::temp_directory_path() / ("quorin-bench-ctrl-c-" + std::to_string(getpid()));
  fs::create_directories(home);
  TelnetHost host(home);
  // A Linux host is read best in the ANSI emulation, as UTF-8.
  quorin::bench::write_dial_home(home, "HOST.CMD", host.port(), quorin::terminal::kEmulationAnsi);
  std::ofstream(home / "QUORIN.INI") << "terminal.charset = utf-8\n";
  const double limit = 20.0;

  std::vector<double> ours_all, peer_all;
  bool ok = true;
  for (int round = 0; round < quorin::bench::bench_rounds() && ok; ++round) {
    TmuxWindow telnet("bench-ctrl-c-telnet");
    telnet.open("TERM=xterm exec telnet 127.0.0.1 " + std::to_string(host.port()));
    const double peer = ctrl_c_seconds(telnet, limit);
    if (peer < 0) std::printf("telnet's window:\n%s\n", telnet.screen().c_str());
    telnet.close();

    DaemonProcess daemon;
    TmuxWindow quorin("bench-ctrl-c-quorin");
    ok = peer > 0 && daemon.start({"--com1", "modem"});
    if (!ok) break;
    quorin.open(quorin::bench::quorin_line(home, "HOST.CMD"));
    // The command file ends in the menu bar: ESC goes to the terminal.
    ok = quorin.shows("DONE", limit);
    if (ok) quorin.keys("Escape");
    // A key at once after ESC would read as an Alt key; the first key in the terminal is Enter, as
    // in the cat bench.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (ok) quorin.keys("Enter");
    const double ours = ok ? ctrl_c_seconds(quorin, limit) : -1;
    const std::string last_screen = quorin.screen();
    quorin.close();
    daemon.stop();
    std::printf("round %d: telnet %.3f s, QUORIN %.3f s\n", round + 1, peer, ours);
    ok = ours > 0;
    if (ok) {
      ours_all.push_back(ours);
      peer_all.push_back(peer);
    } else {
      std::printf("QUORIN's window:\n%s\n", last_screen.c_str());
    }
  }
  fs::remove_all(home);
  if (!ok) {
    std::printf("a round did not get the prompt back in time\n");
    return 1;
  }
  std::sort(ours_all.begin(), ours_all.end());
  std::sort(peer_all.begin(), peer_all.end());
  std::printf("telnet: median %.3f s (%.3f-%.3f)\n", peer_all[peer_all.size() / 2], peer_all.front(), peer_all.back());
  std::printf("QUORIN: median %.3f s (%.3f-%.3f)\n", ours_all[ours_all.size() / 2], ours_all.front(), ours_all.back());
  return quorin::bench::verdict_below("Ctrl-C in a flood until the prompt, QUORIN median", ours_all[ours_all.size() / 2],
                                      0.05, "s");
}
