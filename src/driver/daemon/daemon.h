// quorincom: the resident serial driver. One poll loop owns the four ports' lines, the call
// clock and the printer, and serves one program at a time over a unix socket; a program that
// runs another hands the line to its child between call_clock 2 and 3.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/common/byte_ring.h"
#include "driver/daemon/line.h"
#include "driver/daemon/line_io.h"
#include "driver/daemon/printer.h"
#include "platform/spin_poll.h"

namespace quorin::driver {

struct DaemonOptions {
  std::array<std::string, 4> lines;  // --comN values; empty = no device
  std::string printer;               // file, "|command", or empty
};

class Daemon {
 public:
  explicit Daemon(DaemonOptions options);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Makes the lines and binds the socket; false with a message when it cannot.
  bool start(std::string& error);
  // What the user should know about lines that start but do not work yet, one per line.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Serves until --unload (or stop()); returns the exit status.
  int run();
  // Safe in a signal handler: the flag, and a byte that ends the wait it may come between.
  void stop();
  // One line per port, then the daemon's pid.
  std::vector<std::string> status_lines() const;

 private:
  struct Conn;
  struct Port {
    std::unique_ptr<Line> line;
    ByteRing rx{64 * 1024};
    ByteRing tx{kFastLineWindow};
    LineSettings settings;
    bool dtr = false;
    std::optional<uint64_t> call_started_ns;
    // The program that reads and writes the line itself now, and the descriptor it was given
    // (the line's own, which the line keeps owning: the program has its own copy).
    Conn* holder = nullptr;
    int handed_fd = -1;
  };
  // PrinterOnly: admitted beside the line's holder (GATEKEEP printing while QUORIN runs); it
  // gets no line, no pushes and no settings.
  enum class ConnState : uint8_t { New, Active, Waiting, PrinterOnly, Refused, Closing };
  struct Conn {
    UniqueFd fd;
    pid_t pid = 0;
    ConnState state = ConnState::New;
    bool hold = false;          // asked the daemon to stop pushing to it
    bool handing_over = false;  // between its call_clock 2 and 3
    uint32_t credit = 0;        // bytes it may still send
    uint32_t room = 0;          // received bytes it can still take
    int carrier_sent = -1;
    // A carrier change goes out after the bytes queued before it: this many are still to push.
    std::optional<size_t> carrier_after;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t out_sent = 0;
    // A line's descriptor to pass with the byte of `out` at pass_at (the start of a LineFd frame);
    // borrowed from the line, which the kernel copies for the program as the frame goes out.
    int pass_fd = -1;
    size_t pass_at = 0;
  };

  void accept_clients();
  void read_client(Conn& c);
  void handle_frame(Conn& c, uint8_t type, const std::vector<uint8_t>& payload);
  void handle_hello(Conn& c, const std::vector<uint8_t>& payload);
  void welcome(Conn& c, uint8_t carrier, uint32_t credit);
  void give_back(Port& p, const std::vector<uint8_t>& payload);
  void handle_setting(Conn& c, uint8_t op, uint16_t arg);
  void handle_request(Conn& c, uint8_t op, uint16_t arg);
  void write_client(Conn& c);
  void push_to_active();
  uint8_t hand_line(Conn& c);
  void take_line_back(Port& p, bool tell);
  void take_lines_from(Conn& c);
  bool send_passing_fd(Conn& c);
  void close_conn(Conn& c);
  Conn* active();
  bool is_descendant(pid_t pid, pid_t ancestor) const;
  Port& current() { return ports_[current_port_]; }
  uint8_t carrier_value(const Port& p) const;
  size_t window(const Port& p) const;
  uint64_t now_ns() const;

  bool same_device_twice(std::string& error) const;

  DaemonOptions options_;
  std::vector<std::string> warnings_;
  std::array<Port, 4> ports_;
  unsigned current_port_ = 0;
  bool remote_shell_ = false;
  Printer printer_;
  UniqueFd listen_;
  PipeEnds wake_;
  std::string socket_path_;
  std::vector<std::unique_ptr<Conn>> conns_;
  // The served program on top; a parent waits below its child during a hand-over.
  std::vector<Conn*> served_;
  std::atomic<bool> running_ = true;
  platform::SpinPoll poll_;
};

}  // namespace quorin::driver
