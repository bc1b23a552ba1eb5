/*
 * Carries a modem call over telnet by placing libtelnet between the program's bytes and the
 * network's. Each public call that moves bytes lends its output vectors through `to_dte_` and
 * `to_net_`, calls libtelnet, which reports back through on_event before it returns, and then
 * clears the pointers. Option events update `us_` and `him_`, and these decide whether data passes
 * unchanged or under the CR rules. The object keeps state between blocks, so one session serves
 * one connection and must see its bytes in order.
 */
#include "driver/daemon/modem_telnet.h"
#include "platform/ascii.h"

#include <libtelnet.h>

#include <new>
#include <string>
#include <utility>

namespace quorin::driver::modem {
namespace {

using platform::ascii::kBs;
using platform::ascii::kCr;
using platform::ascii::kLf;
using platform::ascii::kNul;
// What a terminal sends to interrupt a program: Ctrl-C.
constexpr uint8_t kInterrupt = 0x03;

// What each side accepts when the other asks; everything else is refused.
const telnet_telopt_t kCallerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
// The columns are the option, our answer to DO and our answer to WILL. The answerer echoes for the
// caller and refuses to be echoed to; terminal type and window size are not listed, so they are
// refused. The entry with -1 ends the table.
const telnet_telopt_t kAnswererOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

TelnetSession::TelnetSession(Role role, std::vector<uint8_t>& to_net, std::string terminal_type)
    : terminal_type_(std::move(terminal_type)), answerer_(role == Role::Answerer) {
  const bool caller = role == Role::Caller;
  // Flags of 0 leave CR handling to data_in and from_dte. Passing `this` ties libtelnet to this
  // object's address, which is why the session cannot be copied.
  telnet_ = telnet_init(caller ? kCallerOptions : kAnswererOptions, &TelnetSession::on_event, 0, this);
  if (!telnet_) throw std::bad_alloc();
  // The requests below come back as SEND events, which handle() discards while `to_net_` is null.
  to_net_ = &to_net;
  if (caller) {
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_ECHO);
  } else {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  }
  to_net_ = nullptr;
}

TelnetSession::~TelnetSession() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetSession::on_event(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetSession*>(self)->handle(*event);
}

void TelnetSession::handle(const telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      data_in({reinterpret_cast<const uint8_t*>(ev.data.buffer), ev.data.size});
      break;
    case TELNET_EV_SEND:
      if (to_net_) {
        const auto* b = reinterpret_cast<const uint8_t*>(ev.data.buffer);
        to_net_->insert(to_net_->end(), b, b + ev.data.size);
      }
      break;
    case TELNET_EV_WILL:
      // The option is an unsigned byte, so it always fits the 256 entries. libtelnet raises this
      // event for an option it accepts, not for one it refuses.
      him_[ev.neg.telopt] = true;
      break;
    case TELNET_EV_WONT:
      him_[ev.neg.telopt] = false;
      break;
    case TELNET_EV_DO:
      us_[ev.neg.telopt] = true;
      if (ev.neg.telopt == TELNET_TELOPT_NAWS) send_window_size();
      break;
    case TELNET_EV_DONT:
      us_[ev.neg.telopt] = false;
      break;
    case TELNET_EV_TTYPE:
      // Asked again, the same name says it is the only one (RFC 1091's end of the list).
      if (ev.ttype.cmd == TELNET_TTYPE_SEND && us_[TELNET_TELOPT_TTYPE])
        telnet_ttype_is(telnet_, terminal_type_.c_str());
      break;
    case TELNET_EV_IAC:
      // The Data Mark ends the Synch at its place in the stream: data before it is dropped, data
      // after it in the same block is delivered.
      if (ev.iac.cmd == TELNET_DM) synch_ = false;
      if (answerer_) answer_command(ev.iac.cmd);
      break;
    default:
      // Other commands (NOP, GA, subnegotiations) carry nothing for the program, and
      // libtelnet recovers from a malformed sequence by itself.
      break;
  }
}

// Runs inside from_network, so both outputs are set. The bytes pushed here bypass data_in and
// therefore reach the program even during a Synch.
void TelnetSession::answer_command(unsigned char command) {
  switch (command) {
    case TELNET_EC:
      if (to_dte_) to_dte_->push_back(kBs);
      break;
    case TELNET_IP:
      if (to_dte_) to_dte_->push_back(kInterrupt);
      break;
    case TELNET_AYT:
      telnet_send(telnet_, kHereAnswer, std::char_traits<char>::length(kHereAnswer));
      break;
    default:
      break;
  }
}

// The size goes as two 16-bit numbers, high byte first: 80 x 24 is sent as 0, 80, 0, 24.
void TelnetSession::send_window_size() {
  const char size[] = {
      static_cast<char>(kWindowColumns >> 8), static_cast<char>(kWindowColumns & 0xFF),
      static_cast<char>(kWindowRows >> 8), static_cast<char>(kWindowRows & 0xFF),
  };
  telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetSession::data_in(std::span<const uint8_t> bytes) {
  if (!to_dte_) return;
  if (synch_) {
    synch_dropped_ += bytes.size();
    // The limit is 1,048,576 bytes. The block that takes the total past it ends the Synch and is
    // delivered whole.
    if (synch_dropped_ <= kSynchMost) return;
    synch_ = false;
  }
  if (binary_in()) {
    to_dte_->insert(to_dte_->end(), bytes.begin(), bytes.end());
    // Clearing this keeps a NUL from being swallowed if the direction later leaves binary.
    after_cr_ = false;
    return;
  }
  // CR NUL "A" reaches the program as CR "A", while CR LF passes unchanged. `after_cr_` outlives
  // the call, so the pair is recognised even when split between two blocks.
  for (uint8_t b : bytes) {
    if (after_cr_ && b == kNul) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = b == kCr;
    to_dte_->push_back(b);
  }
}

void TelnetSession::from_network(std::span<const uint8_t> bytes, std::vector<uint8_t>& to_dte,
                                 std::vector<uint8_t>& to_net) {
  // One block can produce both data and replies, so both vectors must be set before libtelnet
  // runs.
  to_dte_ = &to_dte;
  to_net_ = &to_net;
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  to_dte_ = nullptr;
  to_net_ = nullptr;
}

void TelnetSession::send_break(std::vector<uint8_t>& to_net) {
  to_net_ = &to_net;
  telnet_iac(telnet_, TELNET_BREAK);
  to_net_ = nullptr;
}

void TelnetSession::from_dte(std::span<const uint8_t> bytes, std::vector<uint8_t>& to_net) {
  to_net_ = &to_net;
  if (binary_out()) {
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    // Not binary: a CR that does not start CR LF goes as CR NUL.
    size_t start = 0;
    // For "a", CR, "b" the loop sends "a" CR, then NUL, and the call after it sends "b". A CR that
    // ends the block also gets a NUL, as the byte after it is not known yet. telnet_send doubles
    // any 255 in the data, so it is not read as a command.
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != kCr || (i + 1 < bytes.size() && bytes[i + 1] == kLf)) continue;
      telnet_send(telnet_, reinterpret_cast<const char*>(bytes.data() + start), i + 1 - start);
      const char nul = static_cast<char>(kNul);
      telnet_send(telnet_, &nul, 1);
      start = i + 1;
    }
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes.data() + start), bytes.size() - start);
  }
  to_net_ = nullptr;
}

}  // namespace quorin::driver::modem
