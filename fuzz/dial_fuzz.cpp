// The dial-string reader: what follows ATD, and the HOST[:PORT] forms of the listening address.
// A number comes out as digits alone, a host as host characters on a port that is not 0 (0 only
// where a listening address allows it), and a host read back from its own spelling is itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/daemon/modem_dial.h"
#include "fuzz_support.h"
#include "modem_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorin;
  using namespace quorin::driver::modem;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  fuzz::check_dial(parse_dial(text));
  for (char c : number_digits(text)) FUZZ_CHECK(c >= '0' && c <= '9');

  for (bool port_zero : {false, true}) {
    HostPort hp;
    if (!parse_host_port(text, hp, port_zero)) continue;
    FUZZ_CHECK(!hp.host.empty() && (port_zero || hp.port != 0));
    for (char c : hp.host) FUZZ_CHECK(fuzz::host_name_char(c));
    const bool v6 = hp.host.find(':') != std::string::npos;
    const std::string spelled = (v6 ? "[" + hp.host + "]" : hp.host) + ":" + std::to_string(hp.port);
    HostPort again;
    FUZZ_CHECK(parse_host_port(spelled, again, port_zero));
    FUZZ_CHECK(again.host == hp.host && again.port == hp.port);
  }
  return 0;
}
