// The AT command interpreter: a collector that frames command lines out of the bytes typed in
// command mode, and an executor that runs one line against the modem's settings. Both are pure:
// what needs a connection (dial, answer, on line, hang up) comes back as the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/daemon/modem_config.h"

namespace quorin::driver::modem {

// Longer command lines are refused with ERROR; the rest of such a line is dropped.
inline constexpr size_t kCommandLineMax = 255;

class AtCollector {
 public:
  enum class Got : uint8_t {
    Nothing,   // keep typing
    Line,      // line() holds a command line ended by S3 (what followed "AT")
    Repeat,    // "A/": line() holds the last command line again
    Overflow,  // the line grew past kCommandLineMax: answer ERROR, drop it up to S3
  };
  Got feed(uint8_t byte, const ModemConfig& config);
  const std::string& line() const { return last_; }
  void reset();

 private:
  enum class State : uint8_t { Idle, SawA, InLine, Discard };
  State state_ = State::Idle;
  std::string buffer_;
  std::string last_;
};

// The modem's stored state: the active settings, the profile ATZ restores (AT&W writes it), and
// the register that a bare "?" or "=" refers to.
struct ModemState {
  ModemConfig active = ModemConfig::factory();
  ModemConfig stored = ModemConfig::factory();
  uint8_t current_register = 0;
};

struct AtOutcome {
  enum class Kind : uint8_t {
    Ok,      // answer OK
    Error,   // answer ERROR
    Dial,    // dial `dial` (the text after D, unchanged)
    Answer,  // ATA
    Online,  // ATO
  };
  Kind kind = Kind::Ok;
  bool hang_up = false;  // H0 or Z ran: end the call before answering
  std::string dial;
  std::string text;      // informational output (I, Sn?, &V), already framed, sent before the result
};

// Runs the commands of one line (what followed "AT"). `identity` is what ATI1 reports.
AtOutcome execute_command_line(std::string_view line, ModemState& state, std::string_view identity);

}  // namespace quorin::driver::modem
