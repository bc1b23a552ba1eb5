// XMODEM-CRC throughput of quorin against lrzsz, in one run, on an 8 MiB random file:
//   QUORIN SX -> lrzsz rx -c   and   lrzsz sx -> QUORIN RXC   through quorincom's pty line,
//   lrzsz sx -> lrzsz rx -c    on plain pseudo-terminals,
// and the same through the built-in modem to a TCP sx (against sx -> rx -c over the same TCP hop).
// Every path has one pass-through tap (tests/support/line_relay.h) on it; the tap times the data
// phase: from the first byte of block 1 to the sender's EOT. The whole command's time runs from
// the moment the receiving side starts asking (rx started, or Enter on quorin's RXC) until both
// sides are done (lrzsz exited, quorin's notice closed). Then quorin's CPU and wake-ups over 10 s
// while SX waits for a receiver that stays silent. Run by hand: build/bench/bench_transfer_throughput [KiB],
// 8192 KiB by default.
//   --medians [KiB]: SX and RXC against lrzsz sx -> rx -c on the same kind of line, and RXC
// through the built-in modem against sx -> rx -c over the same TCP hop, five rounds each on an
// idle machine and with every processor busy, QUORIN and lrzsz alternating in each round; prints
// the median data-phase ratio of each path and its spread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "block_timer.h"
#include "median_ratio.h"
#include "platform/ascii.h"
#include "support/busy_machine.h"
#include "support/daemon_fixture.h"
#include "support/line_relay.h"
#include "support/lrzsz_process.h"
#include "support/quorin_process.h"

namespace {

namespace fs = std::filesystem;
using quorin::test::DaemonProcess;
using quorin::test::FarEnd;
using quorin::test::LineRelay;
using quorin::test::LrzszProcess;
using quorin::test::PtyPair;
using quorin::test::QuorinProcess;
using Clock = std::chrono::steady_clock;

using quorin::bench::BlockTimer;
using quorin::bench::seconds;

// utime+stime in clock ticks, and voluntary+involuntary context switches, of `pid`.
std::pair<long, long> cpu_and_switches(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long switches = 0;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      switches += std::stol(line.substr(line.find(':') + 1));
  return {ticks, switches};
}

// What quorin and quorincom spent a block between two samples: CPU microseconds and wake-ups.
struct Cost {
  Cost(pid_t quorin, pid_t daemon) : quorin_pid(quorin), daemon_pid(daemon) {
    q0 = cpu_and_switches(quorin);
    d0 = cpu_and_switches(daemon);
  }
  std::string per_block(size_t blocks) const {
    if (blocks == 0) return {};
    const auto q1 = cpu_and_switches(quorin_pid), d1 = cpu_and_switches(daemon_pid);
    const double us_per_tick = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double n = static_cast<double>(blocks);
    char text[160];
    std::snprintf(text, sizeof text, "a block: quorin %.0f us CPU, %.1f wake-ups; quorincom %.0f us CPU, %.1f wake-ups",
                  static_cast<double>(q1.first - q0.first) * us_per_tick / n, static_cast<double>(q1.second - q0.second) / n,
                  static_cast<double>(d1.first - d0.first) * us_per_tick / n, static_cast<double>(d1.second - d0.second) / n);
    return text;
  }
  pid_t quorin_pid, daemon_pid;
  std::pair<long, long> q0, d0;
};

struct Result {
  double whole = 0;  // seconds
  double rate = 0;   // blocks a second in the data phase
  bool ok = false;
  std::string note;
  std::string turns;
  std::string cost;
};

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> padded(std::vector<uint8_t> b) {
  b.resize((b.size() + 127) / 128 * 128, quorin::platform::ascii::kSub);
  return b;
}

struct Folders {
  explicit Folders(const std::string& name) {
    root = fs::temp_directory_path() / ("quorin-bench-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(root);
    home = root / "home";
    work = root / "work";
    far = root / "far";
    fs::create_directories(work);
    fs::create_directories(far);
    quorin::test::prepare_quorin_home(home);
  }
  ~Folders() { fs::remove_all(root); }
  fs::path root, home, work, far;
};

bool same_file(const fs::path& got, const fs::path& sent) { return read_file(got) == padded(read_file(sent)); }

// lrzsz to lrzsz: sx and rx each on a pseudo-terminal of their own, the tap between the masters.
Result lrzsz_pair(const fs::path& file) {
  Folders f("pair");
  PtyPair sender, receiver;
  BlockTimer timer(0);
  LineRelay relay(sender.master, receiver.master, {}, timer.tap());
  LrzszProcess sx, rx;
  sx.start("sx", {file.string()}, sender.name, f.far);
  const auto t0 = Clock::now();
  rx.start("rx", {"-c", "IN.BIN"}, receiver.name, f.work);
  Result r;
  r.ok = sx.wait(600) == 0 && rx.wait(60) == 0 && same_file(f.work / "IN.BIN", file);
  r.whole = seconds(t0, std::max(sx.ended_at(), rx.ended_at()));
  r.rate = timer.rate();
  r.turns = timer.turnarounds();
  return r;
}

// The daemon on a pty line; the tap between that line and the pty lrzsz sits on.
struct PtyStation {
  explicit PtyStation(const std::string& name) : folders(name) {
    daemon.start({"--com1", "pty"});
    line = std::make_unique<FarEnd>(daemon.pty_of(1));
  }
  Folders folders;
  DaemonProcess daemon;
  std::unique_ptr<FarEnd> line;
  PtyPair far;
  QuorinProcess quorin;
};

Result quorin_sends(const fs::path& file) {
  PtyStation s("sx");
  BlockTimer timer(0);
  LineRelay relay(s.line->fd(), s.far.master, {}, timer.tap());
  fs::copy_file(file, s.folders.work / "OUT.BIN");
  Result r;
  s.quorin.watch("SEND: Successfull Transfer");
  if (!s.quorin.start(s.folders.home, s.folders.work, {"-SX", "OUT.BIN"}) || !s.quorin.shows("ready to send", 20)) {
    r.note = "quorin did not start the send";
    return r;
  }
  // What quorin sent the line as it started (the modem's set-up) waits in front of rx, which
  // would purge it itself were its input flushes not left out; rx would take it for a broken first
  // block and ask again a second later.
  tcflush(s.far.slave, TCIFLUSH);
  LrzszProcess rx;
  const Cost cost(s.quorin.pid(), s.daemon.pid());
  const auto t0 = Clock::now();
  rx.start("rx", {"-c", "IN.BIN"}, s.far.name, s.folders.far);
  const bool rx_ok = rx.wait(600) == 0;
  const bool sent = s.quorin.wait_seen("SEND: Successfull Transfer", 30) && s.quorin.gone("SEND:", 30);
  r.whole = seconds(t0, Clock::now());
  r.rate = timer.rate();
  r.turns = timer.turnarounds();
  r.cost = cost.per_block(timer.blocks());
  r.ok = rx_ok && sent && same_file(s.folders.far / "IN.BIN", file);
  s.quorin.quit();
  return r;
}

// ALT-C RXC IN.BIN with sx already waiting; done when sx has ended and quorin's notice is closed.
Result quorin_receives(QuorinProcess& q, pid_t daemon, LrzszProcess& sx, const fs::path& work, const fs::path& file,
                       BlockTimer& timer) {
  Result r;
  const Cost cost(q.pid(), daemon);
  q.type("\x1b" "c");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  q.type("RXC IN.BIN");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = Clock::now();
  q.type("\r");
  const bool sx_ok = sx.wait(600) == 0;
  const bool closed = q.gone("Receiving block", 30) && q.gone("File open", 5);
  r.whole = seconds(t0, Clock::now());
  r.rate = timer.rate();
  r.turns = timer.turnarounds();
  r.ok = sx_ok && closed && same_file(work / "IN.BIN", file);
  r.cost = cost.per_block(timer.blocks());
  return r;
}

Result sx_to_quorin(const fs::path& file) {
  PtyStation s("rxc");
  BlockTimer timer(1);
  LineRelay relay(s.line->fd(), s.far.master, {}, timer.tap());
  Result r;
  if (!s.quorin.start(s.folders.home, s.folders.work, {"!"}) || !s.quorin.shows("Terminal Active", 20)) {
    r.note = "quorin did not start";
    return r;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  LrzszProcess sx;
  sx.start("sx", {file.string()}, s.far.name, s.folders.far);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r = quorin_receives(s.quorin, s.daemon.pid(), sx, s.folders.work, file, timer);
  s.quorin.quit();
  return r;
}

struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 1);
  }
  ~Listener() { close(fd); }
  int fd = -1;
  int port = 0;
};

// The BBS: each call is accepted here and handed to sx on a socket pair, with the tap between,
// as socat's EXEC would do.
struct TcpSx {
  TcpSx(const fs::path& file, const fs::path& folder) : timer(1) {
    waiter = std::thread([this, file, folder] {
      const int call = accept(listener.fd, nullptr, nullptr);
      int pair[2];
      socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
      sx.start_on(pair[1], "sx", {file.string()}, folder);
      close(pair[1]);
      relay = std::make_unique<LineRelay>(call, pair[0], quorin::test::LineNoise{}, timer.tap());
      fds[0] = call;
      fds[1] = pair[0];
      started = true;
    });
  }
  ~TcpSx() {
    if (waiter.joinable()) waiter.join();
    relay.reset();
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  Listener listener;
  BlockTimer timer;
  LrzszProcess sx;
  std::unique_ptr<LineRelay> relay;
  std::thread waiter;
  std::atomic<bool> started{false};
  int fds[2] = {-1, -1};
};

Result lrzsz_over_tcp(const fs::path& file) {
  Folders f("tcp-pair");
  TcpSx bbs(file, f.far);
  const int call = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(bbs.listener.port));
  Result r;
  if (connect(call, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return r;
  quorin::test::eventually([&] { return bbs.started.load(); }, 5.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  LrzszProcess rx;
  const auto t0 = Clock::now();
  rx.start_on(call, "rx", {"-c", "IN.BIN"}, f.work);
  close(call);
  r.ok = bbs.sx.wait(600) == 0 && rx.wait(60) == 0 && same_file(f.work / "IN.BIN", file);
  r.whole = seconds(t0, std::max(bbs.sx.ended_at(), rx.ended_at()));
  r.rate = bbs.timer.rate();
  r.turns = bbs.timer.turnarounds();
  return r;
}

Result modem_to_quorin(const fs::path& file) {
  Folders f("modem");
  TcpSx bbs(file, f.far);
  DaemonProcess daemon;
  daemon.start({"--com1", "modem"});
  QuorinProcess q;
  Result r;
  if (!q.start(f.home, f.work, {"-DIAL", "127.0.0.1:" + std::to_string(bbs.listener.port)}) ||
      !q.shows("CONNECT", 30) || !q.settled(1.0, 20)) {
    r.note = "no call";
    return r;
  }
  r = quorin_receives(q, daemon.pid(), bbs.sx, f.work, file, bbs.timer);
  q.quit();
  return r;
}

void idle_send(const fs::path& file) {
  PtyStation s("idle");
  fs::copy_file(file, s.folders.work / "OUT.BIN");
  if (!s.quorin.start(s.folders.home, s.folders.work, {"-SX", "OUT.BIN"}) || !s.quorin.shows("ready to send", 20)) {
    std::printf("idle SX: quorin did not start the send\n");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  constexpr double kWindow = 10.0;
  const auto before = cpu_and_switches(s.quorin.pid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
  const auto after = cpu_and_switches(s.quorin.pid());
  const double elapsed = seconds(t0, Clock::now());
  const double cpu = static_cast<double>(after.first - before.first) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle SX, silent receiver, %.1f s: CPU %.3f%% of a core (target < 1%%), %.2f wake-ups/s (target <= 2)\n",
              elapsed, 100.0 * cpu / elapsed, static_cast<double>(after.second - before.second) / elapsed);
  s.quorin.type("\x1b");
  s.quorin.gone("SEND:", 10);
  s.quorin.quit();
}

void report(const char* name, const Result& quorin, const Result& lrzsz) {
  std::printf("%-34s whole %7.2f s (lrzsz %7.2f s, ratio %.2f, target >= 0.8)%s\n", name, quorin.whole, lrzsz.whole,
              quorin.whole > 0 ? lrzsz.whole / quorin.whole : 0.0, quorin.ok ? "" : "  FAILED");
  std::printf("%-34s data  %7.0f blocks/s (lrzsz %7.0f blocks/s, ratio %.2f, target >= 1.0)%s\n", "", quorin.rate,
              lrzsz.rate, lrzsz.rate > 0 ? quorin.rate / lrzsz.rate : 0.0, quorin.note.c_str());
  if (!quorin.cost.empty()) std::printf("%-34s %s\n", "", quorin.cost.c_str());
  std::printf("%-34s %s (lrzsz: %s)\n", "", quorin.turns.c_str(), lrzsz.turns.c_str());
}

}  // namespace

// QUORIN's data-phase rate over lrzsz's, round by round (a failed run counts as 0), as a verdict.
int verdict_of(const char* name, const std::vector<double>& ours, const std::vector<double>& theirs) {
  quorin::bench::RatioSeries series(name);
  for (size_t i = 0; i < ours.size(); ++i) series.add_rates(ours[i], theirs[i]);
  return series.verdict(1.0);
}

int medians(const fs::path& file) {
  int status = 0;
  for (const bool busy : {false, true}) {
    std::vector<double> pair, sx, rxc, tcp_pair, modem;
    for (int round = 0; round < quorin::bench::bench_rounds(); ++round) {
      std::unique_ptr<quorin::test::BusyMachine> load;
      if (busy) load = std::make_unique<quorin::test::BusyMachine>();
      const Result p = lrzsz_pair(file), q = quorin_sends(file), r = sx_to_quorin(file);
      const Result t = lrzsz_over_tcp(file), m = modem_to_quorin(file);
      pair.push_back(p.ok ? p.rate : 0);
      sx.push_back(q.ok ? q.rate : 0);
      rxc.push_back(r.ok ? r.rate : 0);
      tcp_pair.push_back(t.ok ? t.rate : 0);
      modem.push_back(m.ok ? m.rate : 0);
      std::printf("  round %d%s: lrzsz %.0f, SX %.0f%s, RXC %.0f%s; lrzsz TCP %.0f, modem RXC %.0f%s blocks/s\n",
                  round + 1, busy ? " (busy)" : "", pair.back(), sx.back(), q.ok ? "" : " FAILED", rxc.back(),
                  r.ok ? "" : " FAILED", tcp_pair.back(), modem.back(), m.ok ? "" : " FAILED");
      std::fflush(stdout);
    }
    status |= verdict_of(busy ? "QUORIN SX -> rx -c, every core busy" : "QUORIN SX -> rx -c, idle", sx, pair);
    status |= verdict_of(busy ? "sx -> QUORIN RXC, every core busy" : "sx -> QUORIN RXC, idle", rxc, pair);
    status |= verdict_of(busy ? "TCP sx -> modem -> QUORIN RXC, every core busy" : "TCP sx -> modem -> QUORIN RXC, idle",
                         modem, tcp_pair);
  }
  return status;
}

int main(int argc, char** argv) {
  const bool want_medians = argc > 1 && std::string(argv[1]) == "--medians";
  if (want_medians) {
    --argc;
    ++argv;
  }
  const size_t kib = argc > 1 ? std::stoul(argv[1]) : 8192;
  std::vector<uint8_t> data(kib << 10);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const fs::path file = fs::temp_directory_path() / ("quorin-bench-" + std::to_string(getpid()) + ".bin");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  std::printf("file: %zu KiB, %zu blocks, XMODEM-CRC; tap on every path\n", kib, data.size() / 128);
  if (want_medians) {
    const int status = medians(file);
    fs::remove(file);
    return status;
  }
  const Result pair = lrzsz_pair(file);
  std::printf("%-34s whole %7.2f s, data %7.0f blocks/s%s\n", "lrzsz sx -> rx -c (plain ptys)", pair.whole, pair.rate,
              pair.ok ? "" : "  FAILED");
  report("QUORIN SX -> rx -c (quorincom pty)", quorin_sends(file), pair);
  report("sx -> QUORIN RXC (quorincom pty)", sx_to_quorin(file), pair);
  const Result tcp_pair = lrzsz_over_tcp(file);
  std::printf("%-34s whole %7.2f s, data %7.0f blocks/s%s\n", "lrzsz TCP sx -> rx -c", tcp_pair.whole, tcp_pair.rate,
              tcp_pair.ok ? "" : "  FAILED");
  report("TCP sx -> modem -> QUORIN RXC", modem_to_quorin(file), tcp_pair);
  idle_send(file);
  fs::remove(file);
  return 0;
}
