// The modem emulator on line: a TCP host sends 16 MiB through quorincom's modem to a reader on the
// line (a program of the client library), against the daemon as a plain TCP relay (its tcp: line)
// handing the same stream to the same reader, in the same run. Then idle CPU of the daemon with the modem on hook
// and with a silent call up, beside a `cat` blocked on a pseudo-terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "driver/client/driver_client.h"
#include "median_ratio.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "support/daemon_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kIac = 255, kWill = 251, kDo = 253, kBinary = 0;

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
    listen(fd, 4);
  }
  ~Listener() { close(fd); }
  std::string where() const { return "127.0.0.1:" + std::to_string(port); }
  int fd = -1;
  uint16_t port = 0;
};

void write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// The host: accepts one call and sends `wire` (what goes on the TCP connection).
std::thread host_sends(Listener& l, const std::vector<uint8_t>& wire, Clock::time_point& started) {
  return std::thread([&l, &wire, &started] {
    const int fd = accept(l.fd, nullptr, nullptr);
    started = Clock::now();
    write_all(fd, wire.data(), wire.size());
    // Keep the call up until the reader is done: closing would race the last bytes.
    char b;
    while (read(fd, &b, 1) > 0) {
    }
    close(fd);
  });
}

struct Reader {
  quorin::platform::RealClock clock;
  quorin::platform::IdleGate gate{clock};
  std::unique_ptr<quorin::driver::DriverClient> c;

  bool connect() {
    quorin::driver::Presence presence;
    std::string message;
    c = quorin::driver::DriverClient::connect(&gate, presence, message);
    if (!c) std::fprintf(stderr, "no client: %s\n", message.c_str());
    return c != nullptr;
  }
  void keep_awake() { gate.wake_at(quorin::platform::WakeSlot::Pause, clock.monotonic_ns() + 20'000'000); }
  void send(const std::string& s) {
    for (char ch : s) {
      while (!c->transmit_ready()) keep_awake();
      c->send_byte(static_cast<uint8_t>(ch));
    }
    c->flush();
  }
  bool expect(const std::string& text, double seconds = 5.0) {
    std::string got;
    return quorin::test::eventually([&] {
      keep_awake();
      // Byte by byte: the host's stream may follow the result at once.
      while (!got.ends_with(text) && c->receive_ready()) got.push_back(static_cast<char>(c->receive_byte()));
      return got.ends_with(text);
    }, seconds);
  }
  // Reads `size` bytes as a program does, byte by byte from the client's queue.
  size_t read_all(size_t size, const std::vector<uint8_t>& data, const char* what) {
    size_t got = 0, wrong = 0;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (got < size && Clock::now() < until) {
      if (!c->receive_ready()) {
        keep_awake();
        continue;
      }
      if (c->receive_byte() != data[got]) ++wrong;
      ++got;
    }
    if (got != size || wrong) std::fprintf(stderr, "%s: read %zu of %zu, %zu wrong\n", what, got, size, wrong);
    return got;
  }
};

// Through the emulator: dial the host, then read the stream on line.
double through_modem(const std::vector<uint8_t>& data, const std::vector<uint8_t>& wire) {
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "modem"})) return 0;
  Listener host;
  Reader r;
  if (!r.connect()) return 0;
  r.c->select_port(0);
  r.c->set_bit_rate(8);
  r.send("ATE0V0Q0\r");
  if (!r.expect("0\r")) return 0;
  Clock::time_point started{};
  std::thread h = host_sends(host, wire, started);
  r.send("ATDT" + host.where() + "\r");
  if (!r.expect("14\r")) std::fprintf(stderr, "no CONNECT 9600\n");
  r.read_all(data.size(), data, "modem");
  const double secs = std::chrono::duration<double>(Clock::now() - started).count();
  r.c->set_dtr(false);
  h.join();
  return secs;
}

// The peer: the daemon relaying plain TCP (its tcp: line, bytes as they are) to the same reader.
double through_tcp_line(const std::vector<uint8_t>& data) {
  Listener host;
  quorin::test::DaemonProcess daemon;
  if (!daemon.start({"--com1", "tcp:" + host.where()})) return 0;
  Reader r;
  if (!r.connect()) return 0;
  Clock::time_point started{};
  std::thread h = host_sends(host, data, started);
  r.c->select_port(0);  // raises DTR: the line connects
  r.read_all(data.size(), data, "tcp: line");
  const double secs = std::chrono::duration<double>(Clock::now() - started).count();
  r.c->set_dtr(false);
  h.join();
  return secs;
}

// For scale: a bare copy from the host's socket into a unix socket, read in large pieces.
double through_bare_copy(const std::vector<uint8_t>& data, const std::vector<uint8_t>& wire) {
  Listener host;
  Clock::time_point started{};
  std::thread h = host_sends(host, wire, started);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(host.port);
  connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::thread relay([&] {
    std::vector<uint8_t> buf(64 * 1024);
    size_t moved = 0;
    while (moved < wire.size()) {
      const ssize_t n = read(tcp, buf.data(), buf.size());
      if (n <= 0) break;
      write_all(pair[0], buf.data(), static_cast<size_t>(n));
      moved += static_cast<size_t>(n);
    }
  });
  std::vector<uint8_t> buf(64 * 1024);
  size_t got = 0, wrong = 0;
  while (got < data.size()) {
    const ssize_t n = read(pair[1], buf.data(), buf.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) wrong += buf[static_cast<size_t>(i)] != data[got++];
  }
  const double secs = std::chrono::duration<double>(Clock::now() - started).count();
  if (got != data.size() || wrong) std::fprintf(stderr, "relay: %zu of %zu, %zu wrong\n", got, data.size(), wrong);
  relay.join();
  close(tcp);
  h.join();
  close(pair[0]);
  close(pair[1]);
  return secs;
}

struct Usage {
  long ticks = 0;
  long switches = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  const std::string base = "/proc/" + std::to_string(pid);
  if (FILE* f = fopen((base + "/status").c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      long v = 0;
      if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 || sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1)
        u.switches += v;
    }
    fclose(f);
  }
  if (FILE* f = fopen((base + "/stat").c_str(), "r")) {
    char buf[1024] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    const std::string text(buf, n);
    unsigned long ut = 0, st = 0;
    sscanf(text.c_str() + text.rfind(')') + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st);
    u.ticks = static_cast<long>(ut + st);
  }
  return u;
}

void print_idle(const char* name, const Usage& before, const Usage& after, int seconds) {
  const double cpu = 100.0 * static_cast<double>(after.ticks - before.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  const long wakes = after.switches - before.switches;
  std::printf("%-32s %8.2f %10ld %12.2f\n", name, cpu, wakes, static_cast<double>(wakes) / seconds);
}

void idle(int seconds) {
  quorin::test::DaemonProcess on_hook;
  quorin::test::DaemonProcess in_call;
  if (!on_hook.start({"--com1", "modem"}) || !in_call.start({"--com1", "modem"})) {
    std::fprintf(stderr, "quorincom did not start\n");
    return;
  }
  // The call: a program dials a host that accepts and stays silent, and stays connected.
  Listener host;
  Reader r;
  if (!r.connect()) return;
  r.c->select_port(0);
  r.send("ATE0V0Q0\r");
  r.expect("0\r");
  r.send("ATDT" + host.where() + "\r");
  const int peer = accept(host.fd, nullptr, nullptr);
  r.expect("5\r");
  const std::string status = in_call.status();
  if (status.find("connected to") == std::string::npos) std::fprintf(stderr, "no call up:\n%s", status.c_str());

  int peer_master = -1, peer_slave = -1;
  openpty(&peer_master, &peer_slave, nullptr, nullptr, nullptr);
  const pid_t cat = fork();
  if (cat == 0) {
    dup2(peer_slave, 0);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Usage b1 = usage_of(on_hook.pid()), b2 = usage_of(in_call.pid()), b3 = usage_of(cat);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Usage a1 = usage_of(on_hook.pid()), a2 = usage_of(in_call.pid()), a3 = usage_of(cat);
  std::printf("idle for %d s (CPU in %% of one core; wake-ups are context switches; target < 1%%)\n", seconds);
  std::printf("%-32s %8s %10s %12s\n", "process", "CPU %", "wake-ups", "wake-ups/s");
  print_idle("quorincom, modem on hook", b1, a1, seconds);
  print_idle("quorincom, silent call up", b2, a2, seconds);
  print_idle("cat blocked on a pty", b3, a3, seconds);
  kill(cat, SIGKILL);
  waitpid(cat, nullptr, 0);
  close(peer);
  close(peer_master);
  close(peer_slave);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 16;
  const int idle_seconds = argc > 2 ? std::stoi(argv[2]) : 5;
  signal(SIGPIPE, SIG_IGN);
  std::vector<uint8_t> data(mib << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  data[0] = 'Q';  // a first byte that is not IAC: the host is taken as raw TCP
  // The same stream from a telnet host: binary both ways offered first, 0xFF doubled.
  std::vector<uint8_t> telnet = {kIac, kWill, kBinary, kIac, kDo, kBinary};
  for (uint8_t b : data) {
    telnet.push_back(b);
    if (b == kIac) telnet.push_back(kIac);
  }
  // Alternately, so a busy moment hurts neither side alone.
  quorin::bench::RatioSeries raw_series("modem emulator raw TCP host / tcp: line relay");
  quorin::bench::RatioSeries telnet_series("modem emulator telnet host / tcp: line relay");
  double bare = 1e9, relay = 1e9, raw = 1e9, tel = 1e9;
  for (int round = 0; round < quorin::bench::bench_rounds(); ++round) {
    bare = std::min(bare, through_bare_copy(data, data));
    const double relayed = through_tcp_line(data);
    const double modem_raw = through_modem(data, data);
    const double modem_telnet = through_modem(data, telnet);
    raw_series.add_times(modem_raw, relayed);
    telnet_series.add_times(modem_telnet, relayed);
    relay = std::min(relay, relayed);
    raw = std::min(raw, modem_raw);
    tel = std::min(tel, modem_telnet);
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("stream: %zu MiB from a TCP host to a reader on the line (best rounds)\n", mib);
  std::printf("bare socket copy (for scale):  %8.1f MB/s\n", mb / bare);
  std::printf("plain TCP relay (tcp: line):   %8.1f MB/s\n", mb / relay);
  std::printf("modem emulator, raw TCP host:  %8.1f MB/s\n", mb / raw);
  std::printf("modem emulator, telnet host:   %8.1f MB/s\n", mb / tel);
  idle(idle_seconds);
  return quorin::bench::worst({raw_series.verdict(0.8), telnet_series.verdict(0.8)});
}
