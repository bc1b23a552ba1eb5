// A host that types a long file, as `cat` of 50 MB on a telnet host does: the time from the
// command reaching the host (a key typed once the call is up) until the file's last line shows
// in a tmux window, for QUORIN (the command file
// DIAL's the host through the built-in modem, then the terminal shows what comes) against the
// plain telnet client in the same kind of tmux window, in alternate rounds; with quorin's and
// quorincom's CPU seconds for the stream. Run by hand: build/bench/bench_cat_timing [MiB], 50 MiB
// by default.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "dial_home.h"
#include "median_ratio.h"
#include "support/daemon_fixture.h"
#include "support/tmux_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorin::test::DaemonProcess;
using quorin::test::TmuxWindow;

// The file's text, ending in a line no other line looks like.
std::string cat_text(size_t size, const std::string& marker) {
  std::mt19937 rng(7);
  const char* words[] = {"drwxr-xr-x ", "modem ", "1200 ", "carrier ", "QUORIN ", "transfer ", "line ", "OK "};
  std::string out;
  while (out.size() < size) {
    out += std::to_string(out.size()) + " ";
    for (int i = 0; i < 8; ++i) out += words[rng() % 8];
    out += "\r\n";
  }
  return out + marker + "\r\n";
}

// Answers one call at a time on a loopback port and, once the caller types a key (the command),
// types the text to it; notes when the command came.
class CatHost {
 public:
  explicit CatHost(const std::string& text) : text_(text) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 2) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::perror("cat host");
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CatHost() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  // When the last call's command came; the epoch until one did.
  Clock::time_point answered() const { return Clock::time_point(Clock::duration(answered_.load())); }
  void forget() { answered_ = 0; }

 private:
  void serve() {
    while (!stopping_) {
      const int call = accept(fd_, nullptr, nullptr);
      if (call < 0) return;
      char key;
      if (recv(call, &key, 1, 0) <= 0) {
        close(call);
        continue;
      }
      answered_ = Clock::now().time_since_epoch().count();
      size_t at = 0;
      while (at < text_.size()) {
        const ssize_t n = send(call, text_.data() + at, text_.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      // Held until the caller hangs up, as a shell would wait for its next command.
      char c;
      while (recv(call, &c, 1, 0) > 0) {
      }
      close(call);
    }
  }

  const std::string& text_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<Clock::rep> answered_ = 0;
  std::thread thread_;
};

// Types the command once the call is up, then the seconds from the host's taking it until
// `marker` shows in the window; negative when it did not.
double until_shown(const TmuxWindow& window, const CatHost& host, const std::string& marker, double limit,
                   const char* ready, const char* keys) {
  // Once the window shows the call is up, a moment for the program to settle, as a user would.
  if (!window.shows(ready, limit)) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // One key at a time: ESC followed at once by a key would read as an Alt key.
  std::istringstream each(keys);
  for (std::string key; each >> key;) {
    if (host.answered() == Clock::time_point{}) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    window.keys(key);
  }
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
    if (host.answered() != Clock::time_point{} && window.screen().find(marker) != std::string::npos) {
      return std::chrono::duration<double>(Clock::now() - host.answered()).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 50;
  signal(SIGPIPE, SIG_IGN);
  const std::string marker = "END-OF-CAT-" + std::to_string(getpid());
  const std::string text = cat_text(mib << 20, marker);
  CatHost host(text);
  const fs::path home = fs::temp_directory_path() / ("quorin-bench-cat-" + std::to_string(getpid()));
  quorin::bench::write_dial_home(home, "CAT.CMD", host.port());
  const double limit = 30.0 + static_cast<double>(mib);

  quorin::bench::RatioSeries series("QUORIN / telnet, cat until its last line shows");
  double quorin_cpu = 0, daemon_cpu = 0;
  bool ok = true;
  for (int round = 0; round < quorin::bench::bench_rounds() && ok; ++round) {
    TmuxWindow telnet("bench-cat-telnet");
    host.forget();
    telnet.open("exec telnet 127.0.0.1 " + std::to_string(host.port()));
    const double peer = until_shown(telnet, host, marker, limit, "Connected to", "Enter");
    telnet.close();

    DaemonProcess daemon;
    TmuxWindow quorin("bench-cat-quorin");
    ok = peer > 0 && daemon.start({"--com1", "modem"});
    if (!ok) break;
    host.forget();
    quorin.open(quorin::bench::quorin_line(home, "CAT.CMD"));
    const double daemon_before = static_cast<double>(daemon.cpu_ticks()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    // The command file ends in the menu bar: ESC goes to the terminal.
    const double ours = until_shown(quorin, host, marker, limit, "DONE", "Escape Enter");
    const std::string last_screen = quorin.screen();
    const pid_t pane = static_cast<pid_t>(std::atoi(quorin.tmux("list-panes -t q -F '#{pane_pid}'").c_str()));
    if (round == 0) {
      quorin_cpu = quorin::bench::cpu_seconds(pane);
      daemon_cpu = static_cast<double>(daemon.cpu_ticks()) / static_cast<double>(sysconf(_SC_CLK_TCK)) - daemon_before;
    }
    quorin.close();
    daemon.stop();
    std::printf("round %d: telnet %.2f s, QUORIN %.2f s\n", round + 1, peer, ours);
    ok = ours > 0;
    if (ok) series.add_times(ours, peer);
    if (!ok) std::printf("QUORIN's window:\n%s\n", last_screen.c_str());
  }
  fs::remove_all(home);
  if (!ok) {
    std::printf("a round did not show the file's last line in time\n");
    return 1;
  }
  std::printf("%zu MiB: quorin %.2f s of CPU (from its start), quorincom %.2f s, in the first round\n", mib, quorin_cpu,
              daemon_cpu);
  return series.verdict(1.0);
}
