// The client side of the resident driver: the Driver operations over the daemon's socket.
// Received bytes, carrier changes and send credit stream in; receive_ready, receive_byte and
// carrier_detect are answered from local buffers, and sent bytes go out in batches when the
// program polls or waits or the batch fills. Nothing costs a socket round trip per byte.
// A pty or serial line is handed over: while the program holds it, the daemon passes it the
// line's descriptor and the client reads and writes that itself (settings, DTR, the carrier and
// the call clock stay the daemon's); it goes back when the program leaves, dies or runs a child.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/common/byte_ring.h"
#include "driver/driver.h"
#include "platform/idle.h"
#include "platform/unique_fd.h"

namespace quorin::driver {

enum class Presence : uint8_t { Loaded, NotLoaded, Refused };

class DriverClient final : public Driver {
 public:
  // The presence check: connects and exchanges the signature. On NotLoaded or Refused returns
  // null, with the daemon's refusal text in `message` when it gave one.
  static std::unique_ptr<DriverClient> connect(platform::IdleGate* gate, Presence& presence, std::string& message);
  // For the printer alone: admitted while another program holds the line, which it leaves
  // untouched; only printer_byte and printer_ready do anything.
  static std::unique_ptr<DriverClient> connect_printer(platform::IdleGate* gate, Presence& presence,
                                                       std::string& message);
  ~DriverClient() override;
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;

  void remote_shell_mode(bool on) override;
  uint8_t receive_ready() override;
  uint8_t transmit_ready() override;
  uint8_t receive_byte() override;
  size_t receive_bytes(std::span<uint8_t> out) override;
  void send_byte(uint8_t byte) override;
  size_t transmit_room() override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  uint8_t select_port(uint16_t comm_port) override;
  void set_bit_rate(uint8_t index) override;
  void set_parity(uint8_t index) override;
  void set_word_length(uint8_t index) override;
  void send_break() override;
  void flush_receive() override;
  void set_stop_bits(uint8_t index) override;
  uint8_t carrier_detect() override;
  void set_dtr(bool raise) override;
  CallLength call_clock(uint8_t function) override;
  uint8_t printer_byte(uint8_t byte) override;
  uint8_t printer_ready() override;
  uint8_t modem_check_status() override;
  std::string notice() const override { return notice_; }
  void set_ansi_terminal(bool on, bool utf8) override;

  // The daemon went away; every operation then answers as an idle line, and `on_lost` (when
  // set) is called once so the program can say so and end.
  bool lost() const { return lost_; }
  void set_on_lost(std::function<void()> handler) { on_lost_ = std::move(handler); }

  // Sends what is batched now.
  void flush();

  // Whether the client reads and writes the line's descriptor itself now.
  bool holds_line() const { return line_fd_.valid(); }

 private:
  DriverClient(platform::UniqueFd fd, platform::IdleGate* gate);
  static std::unique_ptr<DriverClient> connect_as(platform::IdleGate* gate, bool printer_only, Presence& presence,
                                                  std::string& message);
  bool handshake(Presence& presence, std::string& message);
  void read_socket();
  bool take_frames();
  void grant_room();
  void apply_carrier_marks();
  void maybe_read();
  bool write_out(bool wait);
  void frame_pending();
  void setting(uint8_t op, uint16_t arg);
  struct Answer {
    uint8_t al = 0, ah = 0, dh = 0;
  };
  Answer request(uint8_t op, uint16_t arg);
  bool wait_readable(int timeout_ms);
  void hand_back_unread();
  void mark_lost();
  // The line's descriptor: asked for while wanted, read and written directly, given back.
  void maybe_take_line();
  void take_line();
  void adopt_line(std::span<const uint8_t> payload);
  void drop_line();
  void read_line();
  void maybe_read_line();
  void write_line();
  size_t line_room();
  void discard_line_input();

  platform::UniqueFd fd_;
  platform::IdleGate* gate_;
  int source_id_ = 0;
  int hook_id_ = 0;
  // The room granted to the daemon leaves a reserve that the line's own descriptor reads into.
  static constexpr size_t kRxGrantable = 256 * 1024;
  static constexpr size_t kLineReserve = 256 * 1024;
  ByteRing rx_{kRxGrantable + kLineReserve};
  size_t granted_ = 0;  // room granted to the daemon that its data has not filled yet
  uint64_t rx_in_ = 0;   // bytes ever put into rx_
  uint64_t rx_out_ = 0;  // bytes ever taken out of it (read, handed back or flushed)
  // Carrier changes waiting for the program to read the bytes received before them.
  struct CarrierMark {
    uint64_t after;
    uint8_t value;
  };
  std::deque<CarrierMark> carrier_marks_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> pending_;  // bytes sent by the program, not yet framed
  std::vector<uint8_t> out_;      // framed bytes not yet written to the socket
  size_t out_sent_ = 0;
  uint32_t credit_ = 0;
  uint8_t carrier_ = 0;
  uint32_t flush_seq_ = 0;
  uint32_t flush_acked_ = 0;
  bool got_reply_ = false;
  Answer reply_{};
  bool welcomed_ = false;
  bool refused_ = false;
  std::string refusal_;
  bool force_read_ = true;
  // The program found nothing the last time it asked; input that arrives then ends a block.
  bool rx_wanted_ = false;
  bool credit_wanted_ = false;
  uint64_t last_read_ns_ = 0;
  uint32_t checks_since_read_ = 0;
  uint64_t pending_since_ns_ = 0;
  bool lost_ = false;
  bool printer_only_ = false;
  std::function<void()> on_lost_;
  std::string notice_;

  // The line's descriptor while the program holds the line: the program's own copy of it.
  platform::UniqueFd line_fd_;
  int line_source_id_ = 0;
  uint8_t line_flags_ = 0;
  size_t line_limit_ = 0;
  bool line_wanted_ = true;
  bool asking_ = false;
  uint64_t ask_at_ns_ = 0;
  uint64_t ask_gap_ns_ = 1'000'000;
  bool line_force_ = true;
  uint32_t line_checks_ = 0;
  uint64_t line_read_ns_ = 0;
  // The carrier the daemon last told, before the bytes ahead of it have been read.
  uint8_t line_carrier_ = 0;
  // Descriptors that came with the socket's bytes, for the LineFd frames among them.
  std::deque<platform::UniqueFd> passed_fds_;
};

}  // namespace quorin::driver
