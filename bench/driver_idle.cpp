// CPU time and wake-ups over a quiet spell: an idle quorincom with a client waiting for input
// (rawtake before its first byte), and quorin in terminal mode with its own quorincom, beside a
// plain blocking `cat` and picocom on a pty.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "median_ratio.h"
#include "support/daemon_fixture.h"

namespace {

struct Usage {
  long cpu_ticks = 0;
  long switches = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  const std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", ec)) {
    FILE* f = fopen((task.path() / "status").c_str(), "r");
    if (!f) continue;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
      long v = 0;
      if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 || sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1)
        u.switches += v;
    }
    fclose(f);
  }
  FILE* f = fopen((base + "/stat").c_str(), "r");
  if (f) {
    char buf[1024] = {};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    std::string text(buf, n);
    unsigned long ut = 0, st = 0;
    const char* rest = text.c_str() + text.rfind(')') + 2;
    sscanf(rest, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st);
    u.cpu_ticks = static_cast<long>(ut + st);
  }
  return u;
}

// Starts `argv` with a fresh pseudo-terminal as its controlling terminal and standard streams.
pid_t start_on_pty(std::vector<std::string> argv, int& master) {
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "pty", "--com2", "pty"})) {
    std::fprintf(stderr, "quorincom did not start\n");
    return 1;
  }
  quorin::test::FarEnd far(daemon.pty_of(1));
  const std::string file = "/tmp/quorin-idle-" + std::to_string(getpid()) + ".bin";
  int take_master = -1, cat_master = -1, pico_master = -1;
  const pid_t take = start_on_pty({QUORIN_BIN_DIR "/rawtake", file}, take_master);

  // QUORIN in terminal mode on a daemon of its own (one program per daemon). Its first run in an
  // empty home folder asks three questions; they are answered through its terminal.
  quorin::test::DaemonProcess quorin_daemon;
  if (!quorin_daemon.start({"--com1", "pty"})) {
    std::fprintf(stderr, "the second quorincom did not start\n");
    return 1;
  }
  quorin::test::FarEnd quorin_far(quorin_daemon.pty_of(1));
  const std::string home = "/tmp/quorin-idle-home-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(home);
  setenv("QUORIN", home.c_str(), 1);
  setenv("TERM", "xterm", 0);
  int quorin_master = -1;
  const pid_t quorin = start_on_pty({QUORIN_BIN_DIR "/quorin"}, quorin_master);
  for (const char* answer : {"\r", "y", "\r"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (write(quorin_master, answer, 1) != 1) break;
  }
  // Its screen output is read away so that it never waits on a full pty; the status line's
  // "Off Line" comes after the banner, its pause and the modem set-up.
  static std::atomic<bool> started{false};
  std::thread drain([quorin_master] {
    char buf[4096];
    std::string seen;
    ssize_t n;
    while ((n = read(quorin_master, buf, sizeof(buf))) > 0) {
      if (started) continue;
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find("Off Line") != std::string::npos) started = true;
      if (seen.size() > 8192) seen.erase(0, seen.size() - 64);
    }
  });
  drain.detach();
  for (int i = 0; i < 300 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!started) {
    std::fprintf(stderr, "quorin did not reach its terminal\n");
    return 1;
  }

  int peer_master = -1, peer_slave = -1;
  openpty(&peer_master, &peer_slave, nullptr, nullptr, nullptr);
  const std::string peer_path = ttyname(peer_slave);
  const pid_t cat = start_on_pty({"cat", peer_path}, cat_master);
  int pico_line_master = -1, pico_line_slave = -1;
  openpty(&pico_line_master, &pico_line_slave, nullptr, nullptr, nullptr);
  const pid_t pico = start_on_pty({"picocom", "-q", "-b", "9600", ttyname(pico_line_slave)}, pico_master);

  // Let everything settle into its wait before counting.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  struct Row {
    const char* name;
    pid_t pid;
    Usage before;
  };
  Row rows[] = {{"quorincom", daemon.pid(), {}}, {"rawtake (waiting)", take, {}},
                {"quorincom (quorin's)", quorin_daemon.pid(), {}}, {"quorin (terminal)", quorin, {}},
                {"cat on a pty", cat, {}}, {"picocom", pico, {}}};
  const std::string status = daemon.status();
  if (status.find("client: pid " + std::to_string(take)) == std::string::npos) {
    std::fprintf(stderr, "rawtake is not the daemon's client:\n%s", status.c_str());
    return 1;
  }
  for (auto& r : rows) r.before = usage_of(r.pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long hz = sysconf(_SC_CLK_TCK);
  std::printf("idle for %d s (CPU in %% of one core; wake-ups are context switches)\n", seconds);
  std::printf("%-20s %10s %10s %14s\n", "process", "CPU %", "wake-ups", "wake-ups/s");
  double worst_cpu = 0;
  for (auto& r : rows) {
    const Usage after = usage_of(r.pid);
    const double cpu = 100.0 * static_cast<double>(after.cpu_ticks - r.before.cpu_ticks) / static_cast<double>(hz) / seconds;
    const long wakes = after.switches - r.before.switches;
    std::printf("%-20s %10.2f %10ld %14.2f\n", r.name, cpu, wakes, static_cast<double>(wakes) / seconds);
    if (r.pid != cat && r.pid != pico) worst_cpu = std::max(worst_cpu, cpu);
  }
  for (pid_t p : {take, quorin, cat, pico}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  std::remove(file.c_str());
  std::filesystem::remove_all(home);
  return quorin::bench::verdict_below("idle quorincom, rawtake and quorin, highest CPU", worst_cpu, 1.0, "%");
}
