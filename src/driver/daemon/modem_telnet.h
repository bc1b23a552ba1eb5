// The telnet side of a modem call, through libtelnet: option negotiation (RFC 1143, so only a
// change of state is answered), IAC escaping both ways, and the NVT rule for CR when a direction
// is not binary (CR NUL on the wire stands for CR alone). A caller tells a host that asks its
// terminal type (RFC 1091) and its window size (RFC 1073, the terminal's 80 x 24). An answerer
// gives its program a caller's Erase Character as a backspace and Interrupt Process as Ctrl-C,
// and answers Are You There itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace quorin::driver::modem {

class TelnetSession {
 public:
  // A caller asks for binary both ways, suppress go-ahead and the host's echo; an answerer
  // offers echo, suppress go-ahead and binary, as a telnet server does for a telnet client.
  enum class Role : uint8_t { Caller, Answerer };
  static constexpr const char* kDefaultTerminalType = "VT100";
  // The window a caller reports: the terminal window of the program's 80-column screen.
  static constexpr uint16_t kWindowColumns = 80;
  static constexpr uint16_t kWindowRows = 24;
  static constexpr const char* kHereAnswer = "\r\n[Yes]\r\n";

  // The opening requests go into `to_net`. `terminal_type` is what a caller answers a host that
  // asks for it.
  TelnetSession(Role role, std::vector<uint8_t>& to_net, std::string terminal_type = kDefaultTerminalType);
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // Bytes from the far end: data for the program go to `to_dte`, negotiation answers to `to_net`.
  void from_network(std::span<const uint8_t> bytes, std::vector<uint8_t>& to_dte, std::vector<uint8_t>& to_net);
  // Bytes from the program, encoded for the wire into `to_net`.
  void from_dte(std::span<const uint8_t> bytes, std::vector<uint8_t>& to_net);

  // A break from the program: IAC BREAK.
  void send_break(std::vector<uint8_t>& to_net);

  // The far end sent urgent data, a Synch (RFC 854): its data up to the Data Mark is dropped, its
  // commands still taken. A host sends one when its program was interrupted, so that what was on
  // its way (a flood cut off by Ctrl-C) is not shown after the interruption.
  void start_synch() {
    synch_dropped_ = 0;
    synch_ = true;
  }
  bool in_synch() const { return synch_; }

  // Whether each direction is binary now (the far end sends binary / we do).
  bool binary_in() const { return him_[kBinary]; }
  bool binary_out() const { return us_[kBinary]; }
  bool option_on_far_end(uint8_t option) const { return him_[option]; }
  bool option_here(uint8_t option) const { return us_[option]; }

 private:
  static constexpr uint8_t kBinary = 0;
  static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  void data_in(std::span<const uint8_t> bytes);
  void send_window_size();
  void answer_command(unsigned char command);

  telnet_t* telnet_ = nullptr;
  std::string terminal_type_;
  bool answerer_ = false;
  std::vector<uint8_t>* to_dte_ = nullptr;
  std::vector<uint8_t>* to_net_ = nullptr;
  std::array<bool, 256> us_{};
  std::array<bool, 256> him_{};
  bool after_cr_ = false;  // the last data byte in was a CR (a NUL after it is dropped)
  bool synch_ = false;
  size_t synch_dropped_ = 0;  // a far end that never sends its Data Mark loses at most kSynchMost
  static constexpr size_t kSynchMost = 1 << 20;
};

}  // namespace quorin::driver::modem
