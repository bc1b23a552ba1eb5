// The modem's telnet layer: bytes from a host, in pieces, into a caller's or an answerer's session.
// What goes back to the host is only option negotiation (IAC WILL/WONT/DO/DONT and an option),
// from a caller whose host asked, the terminal type (IAC SB TTYPE IS name IAC SE) and the window
// size (IAC SB NAWS 0 80 0 24 IAC SE), and from an answerer the answer to Are You There; only the options the session accepts are ever on; and once
// both sides agree on binary, what the program sends reaches the far side byte for byte, IAC
// included.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "driver/daemon/modem_telnet.h"
#include "fuzz_support.h"

namespace {

using namespace quorin;
using driver::modem::TelnetSession;

constexpr uint8_t kIac = 255, kWill = 251, kDont = 254;  // WONT and DO lie between them
constexpr uint8_t kSb = 250, kSe = 240, kIs = 0;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
const std::vector<uint8_t> kTtypeReply = {kIac, kSb, kTtype, kIs, 'V', 'T', '1', '0', '0', kIac, kSe};
const std::vector<uint8_t> kNawsReply = {kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe};

bool reply_at(const std::vector<uint8_t>& to_net, size_t i, const std::vector<uint8_t>& reply) {
  return to_net.size() - i >= reply.size() && std::equal(reply.begin(), reply.end(), to_net.begin() + i);
}

void check_negotiation_only(const std::vector<uint8_t>& to_net, size_t from, TelnetSession::Role role) {
  const std::string_view here = TelnetSession::kHereAnswer;
  for (size_t i = from; i < to_net.size();) {
    if (role == TelnetSession::Role::Answerer && to_net.size() - i >= here.size() &&
        std::equal(here.begin(), here.end(), to_net.begin() + static_cast<std::ptrdiff_t>(i))) {
      i += here.size();
      continue;
    }
    FUZZ_CHECK(to_net.size() - i >= 3 && to_net[i] == kIac);
    if (to_net[i + 1] == kSb) {
      FUZZ_CHECK(role == TelnetSession::Role::Caller);
      const std::vector<uint8_t>& reply = to_net[i + 2] == kTtype ? kTtypeReply : kNawsReply;
      FUZZ_CHECK(reply_at(to_net, i, reply));
      i += reply.size();
      continue;
    }
    FUZZ_CHECK(to_net[i + 1] >= kWill && to_net[i + 1] <= kDont);
    i += 3;
  }
}

void check_options(const TelnetSession& s, TelnetSession::Role role) {
  for (unsigned option = 0; option < 256; ++option) {
    const auto o = static_cast<uint8_t>(option);
    if (s.option_here(o)) {
      // A caller never echoes; an answerer may.
      FUZZ_CHECK(o == kBinary || o == kSga || (o == kEcho && role == TelnetSession::Role::Answerer) ||
                 ((o == kTtype || o == kNaws) && role == TelnetSession::Role::Caller));
    }
    if (s.option_on_far_end(o)) {
      // An answerer does not want the caller's echo.
      FUZZ_CHECK(o == kBinary || o == kSga || (o == kEcho && role == TelnetSession::Role::Caller));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t mode = in.take();
  const auto role = (mode & 1) ? TelnetSession::Role::Answerer : TelnetSession::Role::Caller;
  std::vector<uint8_t> to_net;
  TelnetSession session(role, to_net);
  check_negotiation_only(to_net, 0, role);

  // The host's bytes arrive in pieces of the sizes the next byte gives.
  std::vector<uint8_t> to_dte;
  size_t received = 0;
  for (;;) {
    const size_t piece = in.take() % 64 + 1;
    const auto bytes = in.take(piece);
    if (bytes.empty()) break;
    received += bytes.size();
    const size_t before = to_net.size();
    session.from_network(bytes, to_dte, to_net);
    check_negotiation_only(to_net, before, role);
    check_options(session, role);
    // Telnet only takes away: an IAC pair, a command, a NUL after CR.
    FUZZ_CHECK(to_dte.size() <= received);
  }

  // The same bytes sent by the program through a pair of sessions that have agreed on binary.
  std::vector<uint8_t> a_net, b_net, a_dte, b_dte;
  TelnetSession a(TelnetSession::Role::Caller, a_net);
  TelnetSession b(TelnetSession::Role::Answerer, b_net);
  for (int round = 0; round < 4 && (!a_net.empty() || !b_net.empty()); ++round) {
    std::vector<uint8_t> to_b, to_a;
    to_b.swap(a_net);
    to_a.swap(b_net);
    b.from_network(to_b, b_dte, b_net);
    a.from_network(to_a, a_dte, a_net);
  }
  FUZZ_CHECK(a.binary_out() && a.binary_in() && b.binary_out() && b.binary_in());
  FUZZ_CHECK(a_dte.empty() && b_dte.empty());
  const std::span<const uint8_t> payload(data, size);
  std::vector<uint8_t> wire;
  a.from_dte(payload, wire);
  b.from_network(wire, b_dte, b_net);
  FUZZ_CHECK(b_dte.size() == payload.size() && std::equal(b_dte.begin(), b_dte.end(), payload.begin()));
  FUZZ_CHECK(b_net.empty());
  return 0;
}
