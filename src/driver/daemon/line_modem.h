// The modem emulator ("modem[,listen=[ADDR:]PORT][,raw][,phonebook=FILE][,pace][,ttype=NAME]"): a Hayes-
// compatible modem whose calls are TCP connections. In command mode the program's bytes are AT
// commands; ATD reaches a host (a name or address, or a phone-book number), with telnet when the
// host speaks it; incoming connections on the listening port ring and are answered after S0
// rings or by ATA. On line, bytes pass both ways until "+++", ATH, a DTR drop or the far end
// hanging up. Nothing here blocks: names resolve off the loop and connects are non-blocking, and
// every timer runs on the time the loop passes in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/daemon/line.h"
#include "driver/daemon/line_io.h"
#include "driver/daemon/modem_at.h"
#include "driver/daemon/modem_dial.h"
#include "driver/daemon/modem_phonebook.h"
#include "driver/daemon/modem_resolver.h"
#include "driver/daemon/modem_telnet.h"
#include "driver/daemon/modem_timing.h"

namespace quorin::driver {

struct ModemLineOptions {
  std::optional<modem::HostPort> listen;  // answer calls coming in here (port 0: any free port)
  bool raw_answer = false;                // answered calls carry no telnet
  std::string phonebook;                  // path of the phone book, or none
  bool pace = false;                      // bytes on line at the program's bit rate
  // ttype=: what telnet hosts are told whatever the program shows; without it "ANSI" while the
  // program uses its ANSI emulation, else VT100.
  std::optional<std::string> terminal_type;
};

class ModemLine final : public Line {
 public:
  // Binds the listening port and reads the phone book now; null with `error` when either fails.
  static std::unique_ptr<ModemLine> create(const ModemLineOptions& options, std::shared_ptr<modem::Resolver> resolver,
                                           std::string& error);

  std::string status() const override;
  void collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) override;
  void service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) override;
  std::optional<uint64_t> next_wake_ns() const override;
  size_t tx_window(const LineSettings& settings) const override;

  bool carrier() const override;
  bool present() const override { return true; }
  void set_dtr(bool raise) override;
  void send_before_hang_up(ByteRing& tx) override;
  void apply(const LineSettings& settings) override;
  void send_break() override;
  void set_ansi_terminal(bool on, bool utf8) override {
    ansi_terminal_ = on;
    utf8_terminal_ = on && utf8;
  }

  const modem::ModemConfig& config() const { return modem_.active; }
  // The port calls come in on (the one the system chose for port 0), 0 when not answering.
  uint16_t listen_port() const { return listen_port_; }

 private:
  // A host told ANSI draws its lines in the PC's own bytes, which a UTF-8 reader cannot take back
  // (0xC4 0xBF is a letter in UTF-8): one that reads UTF-8 is told xterm, whose lines are DEC
  // graphics, as a Linux host's programs want.
  std::string terminal_type() const {
    if (options_.terminal_type) return *options_.terminal_type;
    if (utf8_terminal_) return kUtf8AnsiTerminalType;
    return ansi_terminal_ ? kAnsiTerminalType : modem::TelnetSession::kDefaultTerminalType;
  }
  static constexpr const char* kAnsiTerminalType = "ANSI";
  static constexpr const char* kUtf8AnsiTerminalType = "XTERM";
  bool ansi_terminal_ = false;
  bool utf8_terminal_ = false;

  enum class State : uint8_t {
    Idle,           // on hook, command mode
    Ringing,        // a caller waits; command mode
    Answering,      // ATA with no caller yet: waiting S7 for one
    Dialing,        // resolving or connecting, S7 running
    Online,         // a call, data mode
    OnlineCommand,  // a call held, command mode after "+++"
  };

  ModemLine(const ModemLineOptions& options, std::shared_ptr<modem::Resolver> resolver);
  bool start_listening(std::string& error);

  // Command mode.
  void take_commands(ByteRing& tx);
  void run_command_line(const std::string& line);
  void dial(const std::string& text);
  void answer_command();
  void say(modem::Result result);
  void say_text(const std::string& text);
  std::string identity() const;

  // Calls.
  void accept_callers();
  // Tells a caller the modem is busy; the caller's socket closes as the caller lets go of it.
  void turn_away(int fd);
  void ring();
  void answer_call();
  void on_lookup();
  void connect_from(size_t index);
  void on_connect_ready();
  void fail_dial();
  void go_online(modem::Protocol protocol, modem::TelnetSession::Role role);
  void end_call(std::optional<modem::Result> result);
  void to_command_mode();

  // On line.
  void read_network(ByteRing& rx);
  void take_from_network(const uint8_t* bytes, size_t n);
  void send_to_network(ByteRing& tx);
  void write_network();
  void deliver(ByteRing& rx);
  size_t pending_to_dte() const { return to_dte_.size() - to_dte_at_; }
  size_t pending_to_net() const { return to_net_.size() - to_net_at_; }
  bool dtr_allows_answer() const;
  unsigned chars_per_second() const;

  ModemLineOptions options_;
  std::shared_ptr<modem::Resolver> resolver_;
  modem::PhoneBook phonebook_;
  modem::ModemState modem_;
  modem::AtCollector collector_;
  LineSettings settings_;
  bool dtr_ = true;  // the far end of a serial cable raises it; a program may drop it
  uint64_t now_ = 0;
  State state_ = State::Idle;

  UniqueFd listener_;
  uint16_t listen_port_ = 0;
  UniqueFd conn_;       // the caller (ringing), the socket being connected, or the call
  std::string peer_;    // who is at the far end, for the status
  std::string last_;    // how the last call or dial ended, for the status

  // Dialing.
  std::unique_ptr<modem::Lookup> lookup_;
  std::vector<modem::Address> addresses_;
  size_t trying_ = 0;
  modem::Protocol dial_protocol_ = modem::Protocol::Auto;
  uint16_t dial_port_ = 0;
  bool refused_ = false;
  bool unreachable_ = false;
  uint64_t deadline_ = 0;  // end of S7 (Dialing, Answering)
  uint64_t next_ring_ = 0;

  // On line.
  modem::Protocol protocol_ = modem::Protocol::Raw;
  std::unique_ptr<modem::TelnetSession> telnet_;
  modem::EscapeGuard escape_;
  modem::Pacer pace_in_, pace_out_;
  bool far_closed_ = false;
  std::vector<uint8_t> to_dte_;  // results, echo and received data not yet in the program's queue
  size_t to_dte_at_ = 0;
  std::vector<uint8_t> to_net_;  // encoded bytes not yet written to the call
  size_t to_net_at_ = 0;

  // Decided in collect() for next_wake_ns(): work waits that no descriptor will announce.
  bool wake_now_ = false;
  std::optional<uint64_t> paced_wake_;
};

// The options after "modem" in a --comN value, e.g. ",listen=2323,raw"; false with `error`.
bool parse_modem_options(const std::string& text, ModemLineOptions& options, std::string& error);

}  // namespace quorin::driver
