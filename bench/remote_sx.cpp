// The remote-access host's SX reaching a caller's lrzsz rx -c, against lrzsz's own pair, in one
// run on a random file:
//   REMOTE's SX -> the built-in modem (answering raw on its listen= port) -> TCP -> rx -c, after a
//   scripted login on the socket;
//   sx on the same daemon's line (through the client library, as a program on the driver) ->
//   the same modem -> TCP -> rx -c.
// Both paths have one pass-through tap (tests/support/line_relay.h) on them, which times the data
// phase from the first byte of block 1 to the sender's EOT; the ratio of the two rates is the
// figure (target at least 0.8). Run by hand: build/bench/bench_remote_sx [KiB], 1024 KiB by default.
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "block_timer.h"
#include "line_bridge.h"
#include "median_ratio.h"
#include "support/daemon_fixture.h"
#include "support/free_port.h"
#include "support/lrzsz_process.h"
#include "support/quorin_process.h"
#include "support/security_bytes.h"
#include "support/socket_caller.h"

namespace fs = std::filesystem;
using namespace quorin::test;
using quorin::bench::BlockTimer;
using quorin::bench::LineBridge;

namespace {

constexpr uint8_t kBridgeBitRate = 8;  // 9600 bit/s: the modem answers at the program's rate

struct Result {
  double rate = 0;  // blocks a second in the data phase
  bool ok = false;
  std::string note;
};

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
bool arrived_whole(const fs::path& got, Bytes sent) {
  sent.resize((sent.size() + 127) / 128 * 128, quorin::platform::ascii::kSub);
  return read_all(got) == sent;
}

// rx -c on one end of a socket pair, the tap between the other end and `line`; the sender's
// bytes come from `line`, side 0 of the relay.
Result receive_with_rx(int line, const fs::path& folder, const Bytes& sent, double seconds) {
  int pair[2];
  Result r;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return r;
  BlockTimer timer(0);
  auto relay = std::make_unique<LineRelay>(line, pair[0], LineNoise{}, timer.tap());
  LrzszProcess rx;
  rx.start_on(pair[1], "rx", {"-c", "IN.BIN"}, folder);
  ::close(pair[1]);
  const int status = rx.wait(seconds);
  relay.reset();
  ::close(pair[0]);
  r.ok = status == 0 && arrived_whole(folder / "IN.BIN", sent);
  if (!r.ok) r.note = "rx: " + rx.log();
  r.rate = timer.rate();
  return r;
}

Result host_to_rx(const fs::path& root, const Bytes& data, const DaemonProcess& daemon, int port) {
  const fs::path home = root / "host-home", work = root / "host-work", far = root / "caller";
  prepare_quorin_home(home);
  fs::create_directories(work);
  fs::create_directories(far);
  write_security_file(home / "QUORIN.SEC", {{"ANN", "SECRET"}});
  std::ofstream(work / "HOST.BIN", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  Result r;
  QuorinProcess host;
  if (!host.start(home, work, {"!"}, (daemon.folder() / "sock").string()) || !host.shows("Terminal Active", 20.0)) {
    r.note = "the host did not start";
    return r;
  }
  host.command("REMOTE");
  SocketCaller caller;
  if (!host.shows("Awaiting Call", 20.0) || !caller.dial(port) || !caller.log_in("ann", "secret")) {
    r.note = "no login\n" + caller.heard() + host.screen();
    return r;
  }
  caller.type("SX HOST.BIN\r");
  if (!caller.wait_for("ready to send")) {
    r.note = "no SX\n" + host.screen();
    return r;
  }
  r = receive_with_rx(caller.fd(), far, data, 600.0);
  if (caller.wait_for("Remote command: ")) caller.type("BYE\r");
  caller.hung_up_by_host();
  host.shows("Awaiting Call", 30.0);
  host.type("\x1b");
  host.gone("Awaiting Call", 20.0);
  host.quit();
  return r;
}

// lrzsz's sx as a program on the same daemon's line: it sets the modem to answer on the first
// ring, the caller dials in, and sx sends to the caller's rx -c.
Result sx_on_modem(const fs::path& root, const Bytes& data, int port) {
  const fs::path from = root / "sx", to = root / "rx";
  fs::create_directories(from);
  fs::create_directories(to);
  std::ofstream(from / "OUT.BIN", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  Result r;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return r;
  LineBridge bridge;
  SocketCaller program, caller;
  program.adopt(pair[0]);
  if (!bridge.start(pair[1], kBridgeBitRate)) {
    r.note = "no daemon for the bridge";
    return r;
  }
  program.type("ATV0E0Q0X1S0=1\r");
  if (!program.wait_for("0\r", 10.0) || !caller.dial(port) || !program.wait_for("2\r", 10.0) ||
      !program.wait_for("\r", 10.0)) {
    r.note = "the modem did not answer\n" + program.heard();
    return r;
  }
  LrzszProcess sx;
  sx.start_on(program.fd(), "sx", {"OUT.BIN"}, from);
  r = receive_with_rx(caller.fd(), to, data, 600.0);
  if (sx.wait(30.0) != 0) r.ok = false;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t kib = argc > 1 ? std::stoul(argv[1]) : 1024;
  // The relay may still write to a side that rx or the host has just closed.
  signal(SIGPIPE, SIG_IGN);
  Bytes data(kib << 10);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const fs::path root = fs::temp_directory_path() / ("quorin-bench-remote-sx-" + std::to_string(getpid()));
  fs::remove_all(root);
  const int port = free_port();
  DaemonProcess daemon;
  if (!daemon.start({"--com1", "modem,listen=" + std::to_string(port) + ",raw"})) {
    std::fprintf(stderr, "bench_remote_sx: the daemon did not start\n");
    return 1;
  }
  quorin::bench::RatioSeries series("REMOTE SX -> modem -> rx -c / sx -> modem -> rx -c");
  bool ok = true;
  for (int round = 0; round < quorin::bench::bench_rounds() && ok; ++round) {
    const Result lrzsz = sx_on_modem(root, data, port);
    const Result host = host_to_rx(root, data, daemon, port);
    fs::remove_all(root);
    std::printf("round %d, %zu KiB: REMOTE SX %7.0f blocks/s, sx %7.0f blocks/s%s%s\n", round + 1, kib, host.rate,
                lrzsz.rate, host.ok ? "" : "  HOST FAILED ", host.note.c_str());
    if (!lrzsz.ok) std::printf("  lrzsz pair FAILED %s\n", lrzsz.note.c_str());
    ok = host.ok && lrzsz.ok;
    if (ok) series.add_rates(host.rate, lrzsz.rate);
  }
  daemon.stop();
  fs::remove_all(root);
  return ok ? series.verdict(0.8) : 1;
}
