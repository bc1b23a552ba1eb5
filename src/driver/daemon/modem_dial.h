// What follows ATD: a telephone number for the phone book, or a host to reach over TCP.
//
// Telling a dial-type letter from the first letter of a host name: right after D (and any dial
// modifiers W , ; ! @ before it), a T or P is the dial-type letter when it is upper case, or when
// it is followed by a digit, a space, a dial modifier or nothing. So ATDTbbs.org and ATDT bbs.org
// reach bbs.org, while ATDtelnet.org and ATX4Dpine.org (the dialer's HUNT form, with no letter)
// reach telnet.org and pine.org whole. A host name must therefore be written in lower case when
// it begins with t or p and no dial-type letter comes before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::driver::modem {

inline constexpr uint16_t kTelnetPort = 23;

// How bytes travel once connected: telnet, raw TCP, or told by the host's first byte.
enum class Protocol : uint8_t { Auto, Telnet, Raw };

struct HostPort {
  std::string host;  // a name, or an address (an IPv6 one without its brackets)
  uint16_t port = kTelnetPort;
};

struct DialTarget {
  enum class Kind : uint8_t { Number, Host, Invalid };
  Kind kind = Kind::Invalid;
  std::string digits;  // Number: the digits alone, as the phone book compares them
  HostPort host;       // Host
};

DialTarget parse_dial(std::string_view text);

// "HOST", "HOST:PORT", "[V6]:PORT" or "[V6]"; false when it is none of these. Port 0 (any free
// port) only where `port_zero` allows it: a listening address.
bool parse_host_port(std::string_view text, HostPort& out, bool port_zero = false);

// The digits of a telephone number with the dial modifiers, letters and spaces removed.
std::string number_digits(std::string_view text);

}  // namespace quorin::driver::modem
