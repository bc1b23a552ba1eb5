// A line behind one COM port of the daemon: a serial device, a pseudo-terminal, a TCP connection
// or the modem emulator. The daemon's loop owns the byte queues; a line moves bytes
// between its descriptors and them, and reports its modem lines.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/common/byte_ring.h"

namespace quorin::driver {

// The settings the driver keeps for a port, as the CommSettings indices.
struct LineSettings {
  uint8_t bit_rate = 5;     // 0..10: 110 .. 38400
  uint8_t parity = 4;       // 0 mark, 1 space, 2 even, 3 odd, 4 none
  uint8_t word_length = 3;  // 0..3: 5..8 bits
  uint8_t stop_bits = 0;    // 0 one, 1 two
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Bit rates by index, as CommSettings numbers them.
inline constexpr unsigned kBitRates[] = {110, 150, 300, 450, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// The value carrier_detect gives while the carrier is up (the DCD bit of the UART's modem status).
inline constexpr uint8_t kCarrierUp = 0x80;

// The send window of a line with no bit rate of its own (a pseudo-terminal, a TCP connection).
inline constexpr size_t kFastLineWindow = 64 * 1024;

class Line {
 public:
  virtual ~Line() = default;

  // What --status shows after "COMn: ", e.g. "pty /dev/pts/7" or "tty /dev/ttyUSB0 (device gone)".
  virtual std::string status() const = 0;

  // Adds the descriptors to watch now. `rx` is where received bytes go (read only while it has
  // room), `tx` what waits to be sent (write interest only while it is not empty).
  virtual void collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) = 0;
  // Handles the results of the poll for the descriptors it added (found by fd), and any timer
  // that is due at `now_ns`.
  virtual void service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) = 0;
  // The next moment the line needs service without any descriptor being ready (a retry).
  virtual std::optional<uint64_t> next_wake_ns() const { return std::nullopt; }

  // How many bytes may wait for the line between the program and it: enough to keep a fast
  // line busy, few enough on a slow one that an XOFF or ESC seen by the program stops it soon.
  virtual size_t tx_window(const LineSettings& settings) const {
    (void)settings;
    return kFastLineWindow;
  }

  virtual bool carrier() const = 0;
  // True while a device is there to talk to (modem_check_status, select_port).
  virtual bool present() const = 0;
  virtual void set_dtr(bool raise) = 0;
  // Before DTR falls: hands the line what the program sent before it, as a UART would have sent
  // it before the modem hung up. A line that sends as it polls has nothing to do.
  virtual void send_before_hang_up(ByteRing& tx) { (void)tx; }
  virtual void apply(const LineSettings& settings) = 0;
  virtual void send_break() = 0;
  // The descriptor the program that holds the line may read and write itself, or -1 while it has
  // none now (a device gone). Only lines that can_hand_over(); the modem emulator and TCP calls
  // stay in the daemon, which speaks their protocol.
  virtual bool can_hand_over() const { return false; }
  virtual int handover_fd() const { return -1; }
  // LineFd's flags for this line (wire::kLineHangsUpWithoutCarrier, wire::kLineCountsQueue).
  virtual uint8_t handover_flags() const { return 0; }
  // While handed over, the line neither reads nor writes its bytes; it goes on watching its modem
  // lines (carrier, a device that goes away) and sends a break it is asked for.
  void set_handed(bool on) { handed_ = on; }
  bool handed() const { return handed_; }

  // Whether the program shows this line through its ANSI emulation (the modem tells telnet hosts).
  virtual void set_ansi_terminal(bool on, bool utf8) {
    (void)on;
    (void)utf8;
  }

 protected:
  bool handed_ = false;
};

// Parses one --comN value: "tty:DEVICE", "pty", "pty,dcd", "tcp:HOST:PORT",
// "modem[,listen=[ADDR:]PORT][,raw][,phonebook=FILE][,pace][,ttype=NAME]". On failure returns
// null and sets `error` to a message for the user. A line that works but not yet (a serial
// device that is not plugged in) is made, with a note for the user in `warning`.
std::unique_ptr<Line> make_line(const std::string& line_text, std::string& error, std::string* warning = nullptr);

}  // namespace quorin::driver
