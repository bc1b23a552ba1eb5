// The modem's AT command parser: bytes typed in command mode framed into command lines and run
// against the modem's settings. Lines stay within their size and hold only what may be typed, the
// settings stay inside the values their commands accept, the current register is a register,
// results are framed as the settings say, and a dial's text reads as a number, a host or nothing.
#include <cstdint>
#include <string>

#include "driver/daemon/modem_at.h"
#include "driver/daemon/modem_config.h"
#include "driver/daemon/modem_dial.h"
#include "fuzz_support.h"
#include "modem_check.h"

namespace {

using namespace quorin;
using namespace quorin::driver::modem;

void check_result_framing(const ModemConfig& c, Result result, uint8_t rate) {
  const std::string text = frame_result(c, result, rate);
  if (c.quiet) {
    FUZZ_CHECK(text.empty());
    return;
  }
  if (!c.verbal) {
    // A code and the S3 character, or nothing for a CONNECT at a rate without a code.
    if (text.empty()) {
      FUZZ_CHECK(result == Result::Connect);
      return;
    }
    FUZZ_CHECK(text.back() == static_cast<char>(c.s[kRegCr]));
    for (size_t i = 0; i + 1 < text.size(); ++i) FUZZ_CHECK(text[i] >= '0' && text[i] <= '9');
    return;
  }
  FUZZ_CHECK(text.size() > 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t rate = in.take() % 12;  // one past the table too
  ModemState state;
  AtCollector collector;
  for (uint8_t byte : in.rest()) {
    const AtCollector::Got got = collector.feed(byte, state.active);
    if (got != AtCollector::Got::Line && got != AtCollector::Got::Repeat) continue;
    const std::string& line = collector.line();
    FUZZ_CHECK(line.size() <= kCommandLineMax);
    for (char c : line) FUZZ_CHECK(c >= 0x20 && c <= 0x7E);

    const AtOutcome out = execute_command_line(line, state, "QUORINCOM modem");
    fuzz::check_config(state.active);
    fuzz::check_config(state.stored);
    FUZZ_CHECK(state.current_register < kRegisterCount);
    if (out.kind == AtOutcome::Kind::Dial) fuzz::check_dial(parse_dial(out.dial));
    if (!out.text.empty()) FUZZ_CHECK(frame_info(state.active, out.text).find(out.text) != std::string::npos);
    const Result result = out.kind == AtOutcome::Kind::Error ? Result::Error : Result::Ok;
    check_result_framing(state.active, result, rate);
    check_result_framing(state.active, Result::Connect, rate);
  }
  return 0;
}
