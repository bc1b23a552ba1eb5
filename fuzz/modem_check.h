// Checks the AT and dial targets share: what a dial string reads as, and the modem's settings.
#pragma once

#include <string>

#include "driver/daemon/modem_at.h"
#include "driver/daemon/modem_dial.h"
#include "fuzz_support.h"

namespace quorin::fuzz {

inline bool host_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '_' || c == ':';
}

// A number is digits alone; a host is a name or address of host characters, on a port that is not 0.
inline void check_dial(const driver::modem::DialTarget& t) {
  using Kind = driver::modem::DialTarget::Kind;
  switch (t.kind) {
    case Kind::Number:
      FUZZ_CHECK(!t.digits.empty());
      for (char c : t.digits) FUZZ_CHECK(c >= '0' && c <= '9');
      break;
    case Kind::Host:
      FUZZ_CHECK(!t.host.host.empty() && t.host.port != 0);
      for (char c : t.host.host) FUZZ_CHECK(host_name_char(c));
      break;
    case Kind::Invalid:
      break;
    default:
      FUZZ_CHECK(!"a dial target of no known kind");
  }
}

// Every flag inside the values its command accepts.
inline void check_config(const driver::modem::ModemConfig& c) {
  FUZZ_CHECK(c.echo <= 1 && c.verbal <= 1 && c.quiet <= 1);
  FUZZ_CHECK(c.result_set <= 4 && c.dcd_mode <= 1 && c.dtr_mode <= 3);
  FUZZ_CHECK(c.speaker <= 3 && c.loudness <= 3);
}

}  // namespace quorin::fuzz
