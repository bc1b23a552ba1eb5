// The remote-access host taking calls in a row: quorin runs REMOTE on the built-in modem's
// listen= port, and a scripted caller answers, logs in and calls again, in four kinds of call by
// turns: HELP and BYE; a level-1 caller whose program tries QUORIN.SEC and leaves a program
// behind; a level-1 caller who hangs up while a program is silent; BYE and a call 1.5 s after.
// Reports calls a minute, and checks that the host comes out of the run as it went in: no
// descriptor left per call, memory that does not grow with the calls, no program left running,
// no password heard, and QUORIN.SEC counting every call.
//
//   bench_host_calls [CALLS]     (200 by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/daemon_fixture.h"
#include "support/free_port.h"
#include "support/quorin_process.h"
#include "support/security_bytes.h"
#include "support/socket_caller.h"

namespace fs = std::filesystem;
using namespace quorin::test;

namespace {

using Clock = std::chrono::steady_clock;

size_t open_descriptors(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}

long resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (in >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  return -1;
}

// The calls QUORIN.SEC counts for its first two users.
uint32_t accesses(const fs::path& home) {
  std::ifstream in(home / "QUORIN.SEC", std::ios::binary);
  const Bytes sec{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (sec.size() < sec_user_at(2)) return 0;
  return number_at(sec, sec_user_at(0), kSecAccesses) + number_at(sec, sec_user_at(1), kSecAccesses);
}

// The processes whose command line holds `marker`.
size_t processes_with(const std::string& marker) {
  size_t found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    if (FILE* f = std::fopen((entry.path() / "cmdline").c_str(), "rb")) {
      char buf[512];
      line.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
    }
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find(marker) != std::string::npos) ++found;
  }
  return found;
}

// Dials until the host answers with its login: the line is busy while the host ends the last
// call and sets the modem up again.
bool reach_login(SocketCaller& caller, int port) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    if (caller.dial(port) && caller.wait_for_any({"User ID:  ", "busy"}, 8.0) == 0) return true;
    caller.hang_up();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool log_in(SocketCaller& caller, int port, const std::string& id, const std::string& password) {
  if (!reach_login(caller, port)) return false;
  caller.type(id + "\r");
  if (!caller.wait_for("Password: ")) return false;
  caller.type(password + "\r");
  return caller.wait_for("Remote command: ");
}

bool say_bye(SocketCaller& caller) {
  caller.type("BYE\r");
  if (!caller.wait_for("Goodbye...", 30.0)) return false;
  const bool closed = caller.hung_up_by_host(30.0);
  caller.hang_up();
  return closed;
}

bool heard_secret(const SocketCaller& caller) {
  return caller.heard().find("SECRET") != std::string::npos || caller.heard().find("OSECRET") != std::string::npos;
}

// One call of the kind `kind`; then, except after the quick one, the wait until the host awaits
// the next call.
bool one_call(SocketCaller& caller, int port, QuorinProcess& host, int kind) {
  switch (kind % 4) {
    case 0:
      if (!log_in(caller, port, "ann", "secret")) return false;
      caller.type("HELP\r");
      // Every "-- More --" takes a key; "-- END --" closes by itself for a caller.
      for (;;) {
        const int got = caller.wait_for_any({"-- More --", "Remote command: "}, 30.0);
        if (got < 0) return false;
        if (got == 1) break;
        caller.type(" ");
      }
      if (!say_bye(caller)) return false;
      break;
    case 1:
      if (!log_in(caller, port, "one", "osecret")) return false;
      caller.type("sh -c \"cat ../QUORIN.SEC q*; sleep 9991 &\"\r");
      if (!caller.wait_for("Remote command: ", 30.0) || heard_secret(caller) || !say_bye(caller)) return false;
      break;
    case 2:
      if (!log_in(caller, port, "one", "osecret")) return false;
      caller.type("sleep 9992\r");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      caller.hang_up();
      break;
    default:
      if (!log_in(caller, port, "ann", "secret") || !say_bye(caller)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return true;
  }
  return host.shows("Awaiting Call", 30.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  const fs::path root = fs::temp_directory_path() / ("quorin-bench-host-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home", work = root / "work";
  prepare_quorin_home(home);
  fs::create_directories(work);
  write_security_file(home / "QUORIN.SEC", {{"ANN", "SECRET"}, {"ONE", "OSECRET", "1"}});

  const int port = free_port();
  DaemonProcess daemon;
  QuorinProcess host;
  if (!daemon.start({"--com1", "modem,listen=" + std::to_string(port)}) ||
      !host.start(home, work, {"!"}, (daemon.folder() / "sock").string()) || !host.shows("Terminal Active", 20.0)) {
    std::fprintf(stderr, "bench_host_calls: the host did not start\n");
    return 1;
  }
  host.command("REMOTE");
  if (!host.shows("Awaiting Call", 20.0)) {
    std::fprintf(stderr, "bench_host_calls: REMOTE did not start\n%s", host.screen().c_str());
    return 1;
  }

  SocketCaller caller;
  // The first call warms the host up; the figures are taken from its end on.
  if (!one_call(caller, port, host, 0)) {
    std::fprintf(stderr, "bench_host_calls: the first call failed\n%s\n", caller.heard().c_str());
    return 1;
  }
  const size_t fds_before = open_descriptors(host.pid());
  const long rss_before = resident_kb(host.pid());
  const uint32_t accesses_before = accesses(home);
  const auto started = Clock::now();
  int done = 0;
  for (; done < calls; ++done)
    if (!one_call(caller, port, host, 0)) {
      std::fprintf(stderr, "bench_host_calls: call %d failed\n%s\n%s", done + 1, caller.heard().c_str(),
                   host.screen().c_str());
      break;
    }
  const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60.0;
  // The last call may be the quick one: the host is let settle before it is measured.
  host.shows("Awaiting Call", 30.0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const size_t fds_after = open_descriptors(host.pid());
  const size_t left_running = processes_with("sleep 999") + processes_with("bwrap");
  const long rss_after = resident_kb(host.pid());
  const uint32_t accesses_after = accesses(home);

  std::printf("bench_host_calls: %d calls in %.1f s, %.1f calls a minute\n", done, minutes * 60.0, done / minutes);
  std::printf("  host descriptors %zu before, %zu after; VmRSS %ld kB before, %ld kB after\n", fds_before, fds_after,
              rss_before, rss_after);
  std::printf("  QUORIN.SEC total_accesses %u before, %u after; programs left running %zu\n", accesses_before,
              accesses_after, left_running);
  const bool sound = done == calls && fds_after <= fds_before && accesses_after == accesses_before + calls &&
                     rss_after <= rss_before + 1024 && left_running == 0;
  std::printf("  %s\n", sound ? "sound: no descriptor, memory or program kept per call, every call counted"
                              : "NOT SOUND");
  std::printf("verdict: %d calls, descriptors, memory, programs and counts per call: %s\n", done,
              sound ? "met" : "MISSED");
  host.type("\x1b");
  host.gone("Awaiting Call", 20.0);
  host.quit();
  daemon.stop();
  fs::remove_all(root);
  return sound ? 0 : 1;
}
