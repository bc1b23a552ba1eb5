// Parses the --comN values into lines.
#include <charconv>
#include <string_view>

#include "driver/daemon/line.h"
#include "driver/daemon/line_modem.h"
#include "driver/daemon/line_pty.h"
#include "driver/daemon/line_tcp.h"
#include "driver/daemon/line_tty.h"

namespace quorin::driver {
namespace {

constexpr std::string_view kExpected = "expected tty:DEVICE, pty[,dcd], tcp:HOST:PORT or modem[,OPTIONS]";

// `rest` is what follows "tcp:". The host and port are views into the caller's `line_text`, copied
// only when the line is created, so "[::1]:23" gives host "::1" and port "23" without the
// brackets.
std::unique_ptr<Line> make_tcp(const std::string& line_text, std::string_view rest, std::string& error) {
  const auto bad = [&](std::string_view why) {
    error = "bad line '" + line_text + "': " + std::string(why);
    return nullptr;
  };
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return bad("missing ']' after the IPv6 address");
    host = rest.substr(1, close - 1);
    // The size test must come first: for "[::1]" the bracket is the last character, and there is
    // nothing after it to index.
    if (rest.size() <= close + 1 || rest[close + 1] != ':') return bad("expected tcp:[ADDRESS]:PORT");
    port = rest.substr(close + 2);
  } else {
    // Splitting at the last colon leaves any earlier one in the host, so "::1:23" yields host
    // "::1" and is refused below instead of being misread.
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return bad("expected tcp:HOST:PORT");
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return bad("an IPv6 address goes in brackets, e.g. tcp:[::1]:23");
  }
  if (host.empty()) return bad("no host before the port");
  unsigned value = 0;
  // The end check refuses trailing text such as "23x", `ec` catches a number too large for
  // `unsigned`, and the range test stops 70000 before the cast to 16 bits would cut it down.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
    return bad("the port must be a number from 1 to 65535");
  }
  std::string why;
  auto line = TcpLine::create(std::string(host), static_cast<uint16_t>(value), std::string(rest), why);
  if (!line) error = "line '" + line_text + "': " + why;
  return line;
}

}  // namespace

// `error` is written only when null is returned, and `warning` only for a tty that is still
// awaited, so a caller that reuses either string must clear it first.
std::unique_ptr<Line> make_line(const std::string& line_text, std::string& error, std::string* warning) {
  const std::string_view s(line_text);
  if (s.starts_with("tty:")) {
    if (s.size() == 4) {
      error = "bad line '" + line_text + "': no device after tty:, e.g. tty:/dev/ttyUSB0";
      return nullptr;
    }
    const std::string device = line_text.substr(4);
    auto line = std::make_unique<TtyLine>(device);
    if (line->present()) return line;
    // Not there yet is fine (it may be plugged in later); there but unusable is not.
    if (!line->awaited()) {
      error = "line '" + line_text + "': " + line->problem();
      return nullptr;
    }
    if (warning) *warning = device + " is not there; waiting for it to appear";
    return line;
  }
  if (s == "pty" || s == "pty,dcd") {
    std::string why;
    auto line = PtyLine::create(s == "pty,dcd", why);
    if (!line) error = "line '" + line_text + "': " + why;
    return line;
  }
  // "pty,dcd" was taken above, so whatever gets here is an unknown option, including the empty one
  // in "pty,".
  if (s.starts_with("pty,")) {
    error = "unknown pty option '" + line_text.substr(4) + "' (expected pty or pty,dcd)";
    return nullptr;
  }
  if (s.starts_with("tcp:")) return make_tcp(line_text, s.substr(4), error);
  if (s == "modem" || s.starts_with("modem,")) {
    ModemLineOptions options;
    std::string why;
    std::unique_ptr<Line> line;
    // Plain "modem" leaves an empty option text, while "modem,raw" leaves ",raw" with its comma.
    // If parsing fails, `line` stays null and `why` is reported below, just as when creation
    // fails.
    if (parse_modem_options(line_text.substr(5), options, why)) line = ModemLine::create(options, modem::system_resolver(), why);
    if (!line) error = "line '" + line_text + "': " + why;
    return line;
  }
  // Without a colon or comma the whole text counts as the type.
  const std::string type = line_text.substr(0, line_text.find_first_of(":,"));
  error = "unknown line type '" + type + "' (" + std::string(kExpected) + ")";
  return nullptr;
}

}  // namespace quorin::driver
