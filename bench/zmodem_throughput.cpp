// ZMODEM and YMODEM throughput of quorin against lrzsz, alternately in one run, on a random file
// (64 MiB by default):
//   QUORIN SZ -> rz  and  sz -> QUORIN RZ   through quorincom's pty line and a relay to rz's pty,
//   sz -> rz                                on two pseudo-terminals and the same relay,
//   QUORIN SY -> rb, sb -> QUORIN RY  against  sb -> rb,
// each timed over its session on the line (from the sender's first byte after the receiver spoke
// to the last byte either way, so the start of a program is not what is measured) and as the
// whole command's time (from the command until the receiver is done), reported as medians and as
// lrzsz's time over quorin's (1.0 or more: quorin at least as fast). Then the
// same ZMODEM paths on a relay that damages one byte in 2000 (a smaller file): the time lost per
// damaged byte against lrzsz's pair. Last, quorin's CPU and wake-ups over 10 s while RZ waits for a
// sender that stays silent. Run by hand: build/bench/bench_zmodem_throughput [KiB] [rounds] [zmodem]
// (with "zmodem", only the clean ZMODEM paths).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/daemon_fixture.h"
#include "support/line_relay.h"
#include "support/lrzsz_process.h"
#include "support/quorin_process.h"

namespace {

namespace fs = std::filesystem;
using quorin::test::DaemonProcess;
using quorin::test::FarEnd;
using quorin::test::LineNoise;
using quorin::test::LineRelay;
using quorin::test::LrzszProcess;
using quorin::test::PtyPair;
using quorin::test::QuorinProcess;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Folders {
  explicit Folders(const std::string& name) {
    root = fs::temp_directory_path() / ("quorin-zbench-" + name + "-" + std::to_string(getpid()));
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

struct Run {
  double seconds = 0;
  double session = 0;
  bool ok = false;
  unsigned faults = 0;
};

// The session as the relay saw it: from the sender's first byte after the receiver's first (both
// ends are running then) to the last byte either way.
class Session {
 public:
  explicit Session(int sender_side) : sender_(sender_side) {}
  LineRelay::Tap tap() {
    return [this](int from, const uint8_t*, size_t count, LineRelay::Clock::time_point when) {
      if (count == 0) return;
      std::lock_guard lock(mutex_);
      if (from != sender_) receiver_spoke_ = true;
      else if (receiver_spoke_ && first_ == LineRelay::Clock::time_point{}) first_ = when;
      last_ = when;
    };
  }
  double seconds() {
    std::lock_guard lock(mutex_);
    return first_ == LineRelay::Clock::time_point{} ? 0 : std::chrono::duration<double>(last_ - first_).count();
  }

 private:
  const int sender_;
  std::mutex mutex_;
  bool receiver_spoke_ = false;
  LineRelay::Clock::time_point first_{}, last_{};
};

unsigned faults_of(LineRelay& relay) {
  const std::string report = relay.fault_report();
  const size_t end = report.find(" faults");
  const size_t start = report.rfind(' ', end - 1);
  return static_cast<unsigned>(std::strtoul(report.substr(start + 1, end - start - 1).c_str(), nullptr, 10));
}

// lrzsz to lrzsz: the sender and the receiver each on a pseudo-terminal, the relay between them.
Run lrzsz_pair(const fs::path& file, const std::string& sender, const std::string& receiver, LineNoise noise) {
  Folders f("pair");
  fs::copy_file(file, f.far / "DATA.BIN");
  PtyPair a, b;
  Session session(0);
  LineRelay relay(a.master, b.master, noise, session.tap());
  LrzszProcess out, in;
  out.keep_input(noise.one_in == 0);
  in.keep_input(noise.one_in == 0);
  const auto t0 = Clock::now();
  in.start(receiver, {}, b.name, f.work);
  out.start(sender, {"DATA.BIN"}, a.name, f.far);
  Run r;
  const bool sent = out.wait(1800) == 0, received = in.wait(60) == 0;
  r.seconds = since(t0);
  relay.stop();
  r.session = session.seconds();
  r.ok = sent && received && read_all(f.work / "DATA.BIN") == read_all(file);
  r.faults = faults_of(relay);
  return r;
}

// quorin on quorincom's pty line, the relay between that line and the pty lrzsz sits on.
struct Station {
  // `quorin_sends`: the session is timed with quorin as its sender.
  Station(const std::string& name, LineNoise noise, bool quorin_sends = true)
      : folders(name), session(quorin_sends ? 0 : 1) {
    daemon.start({"--com1", "pty"});
    line = std::make_unique<FarEnd>(daemon.pty_of(1));
    relay = std::make_unique<LineRelay>(line->fd(), far.master, noise, session.tap());
    quorin.start(folders.home, folders.work, {}, (daemon.folder() / "sock").string());
    quorin.shows("Terminal Active", 20.0);
  }
  ~Station() {
    quorin.quit();
    relay.reset();
  }
  Folders folders;
  Session session;
  DaemonProcess daemon;
  std::unique_ptr<FarEnd> line;
  PtyPair far;
  std::unique_ptr<LineRelay> relay;
  QuorinProcess quorin;
};

// QUORIN sends (`command` FILE) or receives (`command`); lrzsz's `peer` is the other end.
Run quorin_run(const fs::path& file, const std::string& command, const std::string& peer, bool quorin_sends,
               LineNoise noise) {
  Station s(command + "-" + peer, noise, quorin_sends);
  fs::copy_file(file, (quorin_sends ? s.folders.work : s.folders.far) / "DATA.BIN");
  LrzszProcess p;
  p.keep_input(noise.one_in == 0);
  // The command line is opened first: the command's time starts with its Enter.
  s.quorin.type("\x1b" "c");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto t0 = Clock::now();
  s.quorin.type((quorin_sends ? command + " DATA.BIN" : command) + "\r");
  if (quorin_sends) p.start(peer, {}, s.far.name, s.folders.far);
  else p.start(peer, {"DATA.BIN"}, s.far.name, s.folders.far);
  const bool peer_ok = p.wait(1800) == 0;
  Run r;
  const fs::path got = (quorin_sends ? s.folders.far : s.folders.work) / "DATA.BIN";
  // quorin's receive ends after the sender's last word: its file is whole when it is back.
  if (!quorin_sends) {
    quorin::test::eventually([&] {
      std::error_code error;
      return fs::file_size(got, error) == fs::file_size(file);
    }, 30.0);
  }
  r.seconds = since(t0);
  r.session = s.session.seconds();
  r.ok = peer_ok && read_all(got) == read_all(file);
  r.faults = faults_of(*s.relay);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Path {
  const char* name;
  std::vector<double> seconds;
  std::vector<double> session;
  std::vector<double> per_fault;
  bool all_ok = true;
};

void record(Path& p, const Run& r, double clean_seconds) {
  p.seconds.push_back(r.seconds);
  p.session.push_back(r.session);
  p.all_ok = p.all_ok && r.ok;
  if (r.faults > 0) p.per_fault.push_back((r.seconds - clean_seconds) / r.faults);
}

void print(const Path& p, const Path& peer, double mib) {
  const double q = median(p.session), l = median(peer.session);
  const double qc = median(p.seconds), lc = median(peer.seconds);
  std::printf("  %-22s session %6.3f s %7.2f MiB/s  lrzsz/quorin %.2fx  (command %6.3f s, %.2fx)%s\n", p.name, q,
              mib / q, l / q, qc, lc / qc, p.all_ok ? "" : "  (FAILED transfers)");
}

// quorin's CPU ticks and context switches over `seconds` while RZ waits for a silent sender.
void idle_cost() {
  Station s("idle", {});
  s.quorin.command("RZ");
  s.quorin.shows("ZMODEM", 5.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto sample = [&] {
    std::ifstream stat("/proc/" + std::to_string(s.quorin.pid()) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);
    std::ifstream status("/proc/" + std::to_string(s.quorin.pid()) + "/status");
    std::string line;
    long switches = 0;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches += std::stol(line.substr(line.find(':') + 1));
    return std::pair<long, long>{ticks, switches};
  };
  constexpr double kSeconds = 10.0;
  const auto a = sample();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const auto b = sample();
  const double cpu = static_cast<double>(b.first - a.first) / static_cast<double>(sysconf(_SC_CLK_TCK)) / kSeconds;
  std::printf("RZ waiting on a silent sender: %.2f%% of a core, %.1f wake-ups a second\n", cpu * 100,
              static_cast<double>(b.second - a.second) / kSeconds);
  s.quorin.type("\x1b");
}

}  // namespace

int main(int argc, char** argv) {
  const size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64 * 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool zmodem_only = argc > 3 && std::string(argv[3]) == "zmodem";
  const fs::path file = fs::temp_directory_path() / ("quorin-zbench-" + std::to_string(getpid()) + ".bin");
  {
    std::mt19937 rng(1);
    std::vector<uint8_t> bytes(kib * 1024);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const double mib = static_cast<double>(kib) / 1024.0;
  Path pair{"sz -> rz"}, sz{"QUORIN SZ -> rz"}, rz{"sz -> QUORIN RZ"};
  Path ypair{"sb -> rb"}, sy{"QUORIN SY -> rb"}, ry{"sb -> QUORIN RY"};
  for (int i = 0; i < rounds; ++i) {
    record(pair, lrzsz_pair(file, "sz", "rz", {}), 0);
    record(sz, quorin_run(file, "SZ", "rz", true, {}), 0);
    record(rz, quorin_run(file, "RZ", "sz", false, {}), 0);
    if (zmodem_only) continue;
    record(ypair, lrzsz_pair(file, "sb", "rb", {}), 0);
    record(sy, quorin_run(file, "SY", "rb", true, {}), 0);
    record(ry, quorin_run(file, "RY", "sb", false, {}), 0);
  }
  std::printf("%zu KiB, %d rounds, medians:\n", kib, rounds);
  print(pair, pair, mib);
  print(sz, pair, mib);
  print(rz, pair, mib);
  if (zmodem_only) {
    fs::remove(file);
    return 0;
  }
  print(ypair, ypair, mib);
  print(sy, ypair, mib);
  print(ry, ypair, mib);
  std::fflush(stdout);

  // One byte in 2000 damaged, on a file small enough to go through lrzsz's own pair in time.
  const fs::path small = fs::temp_directory_path() / ("quorin-zbench-small-" + std::to_string(getpid()) + ".bin");
  {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> part(std::min<size_t>(kib * 1024, 1 << 20));
    in.read(part.data(), static_cast<std::streamsize>(part.size()));
    std::ofstream(small, std::ios::binary).write(part.data(), static_cast<std::streamsize>(part.size()));
  }
  Path npair{"sz -> rz"}, nsz{"QUORIN SZ -> rz"}, nrz{"sz -> QUORIN RZ"};
  const double clean_pair = lrzsz_pair(small, "sz", "rz", {}).seconds;
  const double clean_sz = quorin_run(small, "SZ", "rz", true, {}).seconds;
  const double clean_rz = quorin_run(small, "RZ", "sz", false, {}).seconds;
  for (int i = 0; i < rounds; ++i) {
    const LineNoise noise{static_cast<uint64_t>(100 + i), 2000};
    record(npair, lrzsz_pair(small, "sz", "rz", noise), clean_pair);
    record(nsz, quorin_run(small, "SZ", "rz", true, noise), clean_sz);
    record(nrz, quorin_run(small, "RZ", "sz", false, noise), clean_rz);
  }
  const double per_pair = median(npair.per_fault);
  std::printf("one byte in 2000 damaged, %zu KiB: time lost per damaged byte (median)\n",
              static_cast<size_t>(fs::file_size(small) / 1024));
  for (const Path* p : {&npair, &nsz, &nrz}) {
    const double per = median(p->per_fault);
    std::printf("  %-22s %7.1f ms  quorin/lrzsz %.2fx%s\n", p->name, per * 1000, per_pair > 0 ? per / per_pair : 0.0,
                p->all_ok ? "" : "  (some transfers failed)");
  }
  std::fflush(stdout);
  idle_cost();
  fs::remove(file);
  fs::remove(small);
  return 0;
}
