// The remote-access host taking calls in a row: quorin runs REMOTE on the built-in modem's
// listen= port, and a scripted caller answers, logs in, reads HELP, says BYE and calls again.
// Reports calls a minute, and checks that the host comes out of the run as it went in: no
// descriptor left per call, memory that does not grow with the calls, and QUORIN.SEC counting
// every call.
//
//   bench_host_calls [CALLS]     (200 by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

uint32_t accesses(const fs::path& home) {
  std::ifstream in(home / "QUORIN.SEC", std::ios::binary);
  const Bytes sec{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return sec.size() < sec_user_at(1) ? 0 : number_at(sec, sec_user_at(0), kSecAccesses);
}

// One call: answer, login, HELP to its end, BYE, and the host's hang-up; then the wait until the
// host awaits the next call (a caller who rings while the modem is being set up again waits for
// the rings it missed).
bool one_call(SocketCaller& caller, int port, QuorinProcess& host) {
  if (!caller.dial(port)) return false;
  if (!caller.log_in("ann", "secret")) return false;
  caller.type("HELP\r");
  // Every "-- More --" takes a key; "-- END --" closes by itself for a caller.
  for (;;) {
    const int got = caller.wait_for_any({"-- More --", "Remote command: "}, 30.0);
    if (got < 0) return false;
    if (got == 1) break;
    caller.type(" ");
  }
  caller.type("BYE\r");
  if (!caller.wait_for("Goodbye...", 30.0)) return false;
  const bool closed = caller.hung_up_by_host(30.0);
  caller.hang_up();
  return closed && host.shows("Awaiting Call", 30.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  const fs::path root = fs::temp_directory_path() / ("quorin-bench-host-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home", work = root / "work";
  prepare_quorin_home(home);
  fs::create_directories(work);
  write_security_file(home / "QUORIN.SEC", {{"ANN", "SECRET"}});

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
  if (!one_call(caller, port, host)) {
    std::fprintf(stderr, "bench_host_calls: the first call failed\n%s\n", caller.heard().c_str());
    return 1;
  }
  const size_t fds_before = open_descriptors(host.pid());
  const long rss_before = resident_kb(host.pid());
  const uint32_t accesses_before = accesses(home);
  const auto started = Clock::now();
  int done = 0;
  for (; done < calls; ++done)
    if (!one_call(caller, port, host)) {
      std::fprintf(stderr, "bench_host_calls: call %d failed\n%s\n%s", done + 1, caller.heard().c_str(),
                   host.screen().c_str());
      break;
    }
  const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60.0;
  const size_t fds_after = open_descriptors(host.pid());
  const long rss_after = resident_kb(host.pid());
  const uint32_t accesses_after = accesses(home);

  std::printf("bench_host_calls: %d calls in %.1f s, %.1f calls a minute\n", done, minutes * 60.0, done / minutes);
  std::printf("  host descriptors %zu before, %zu after; VmRSS %ld kB before, %ld kB after\n", fds_before, fds_after,
              rss_before, rss_after);
  std::printf("  QUORIN.SEC total_accesses %u before, %u after\n", accesses_before, accesses_after);
  const bool sound = done == calls && fds_after <= fds_before && accesses_after == accesses_before + calls &&
                     rss_after <= rss_before + 1024;
  std::printf("  %s\n", sound ? "sound: no descriptor or memory kept per call, every call counted" : "NOT SOUND");
  host.type("\x1b");
  host.gone("Awaiting Call", 20.0);
  host.quit();
  daemon.stop();
  fs::remove_all(root);
  return sound ? 0 : 1;
}
