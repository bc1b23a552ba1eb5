/*
 * Decides whether dialled text is a telephone number or a host, and takes it apart. parse_dial
 * tries the number first; what fails that test loses its leading modifiers and dial-type letter
 * and goes to parse_host_port. The phone book uses parse_host_port and number_digits too, so
 * changes to either also affect which files it accepts and which numbers match.
 */
#include "driver/daemon/modem_dial.h"

#include <charconv>

namespace quorin::driver::modem {
namespace {

constexpr std::string_view kModifiers = "W,;!@";
// What may make up a telephone number besides digits: the touch-tone letters and signs, dial
// modifiers and dial-type letters, and the separators people write.
constexpr std::string_view kNumberSigns = "*#ABCDTPRWtpw,;!@ -()";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_modifier(char c) { return kModifiers.find(c) != std::string_view::npos; }

bool is_number(std::string_view s) {
  bool digit = false;
  for (char c : s) {
    if (is_digit(c)) {
      digit = true;
    } else if (kNumberSigns.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool host_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string number_digits(std::string_view text) {
  std::string d;
  for (char c : text) {
    if (is_digit(c)) d.push_back(c);
  }
  return d;
}

// When the port is bad, `out` already holds the new host, so callers must go by the return value.
bool parse_host_port(std::string_view text, HostPort& out, bool port_zero) {
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    // In "[::1]:2323" the bracket closes at index 4, so the host is the three characters "::1" and
    // the rest is ":2323".
    host = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
    for (char c : host) {
      if (!(is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
    }
  } else {
    // The first colon splits host from port, so an IPv6 address without brackets is refused:
    // "fe80::1" would leave ":1" as its port.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return false;
    }
    for (char c : host) {
      if (!host_char(c)) return false;
    }
  }
  if (host.empty()) return false;
  out.host = std::string(host);
  out.port = kTelnetPort;
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing characters as in "23x". Parsing into an unsigned lets 65536
    // be seen and refused before the narrowing to 16 bits.
    if (ec != std::errc{} || end != port.data() + port.size() || (value == 0 && !port_zero) || value > 65535)
      return false;
    out.port = static_cast<uint16_t>(value);
  }
  return true;
}

DialTarget parse_dial(std::string_view text) {
  DialTarget t;
  std::string_view s = trim(text);
  if (is_number(s)) {
    t.kind = DialTarget::Kind::Number;
    t.digits = number_digits(s);
    return t;
  }
  // A host: modifiers and one dial-type letter may come first (the rule in the header).
  bool letter_taken = false;
  // Each pass strips one modifier or the single dial-type letter: "W,Tbbs.org" loses "W", "," and
  // "T" and leaves "bbs.org". Modifiers may also follow the letter.
  for (;;) {
    s = trim(s);
    if (s.empty()) break;
    const char c = s.front();
    if (is_modifier(c)) {
      s.remove_prefix(1);
      continue;
    }
    // Once a letter is taken, a second one belongs to the host: "TTerm.org" reaches "Term.org".
    if (!letter_taken && (c == 'T' || c == 'P' || c == 't' || c == 'p')) {
      const char after = s.size() > 1 ? s[1] : '\0';
      if (c == 'T' || c == 'P' || after == '\0' || after == ' ' || is_digit(after) || is_modifier(after)) {
        s.remove_prefix(1);
        letter_taken = true;
        continue;
      }
    }
    break;
  }
  // A ';' at the end (stay in command mode) has no meaning for a host.
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  // On failure, empty text included, the kind keeps its initial Invalid.
  if (parse_host_port(trim(s), t.host)) t.kind = DialTarget::Kind::Host;
  return t;
}

}  // namespace quorin::driver::modem
