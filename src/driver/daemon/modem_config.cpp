/*
 * Turns the modem's answers into the bytes the program reads, and supplies the factory settings. A
 * result passes three stages in frame_result: quiet mode drops it, the X set may replace it, and
 * the V flag picks digits or words. Informational text goes through frame_info, which shares the
 * line ending but does not look at quiet. Nothing is kept between calls; the outcome depends on
 * the ModemConfig passed in.
 */
#include "driver/daemon/modem_config.h"

#include "driver/daemon/line.h"

namespace quorin::driver::modem {
namespace {

struct ConnectRate {
  unsigned bits_per_second;
  uint8_t code;
};
constexpr ConnectRate kConnectCodes[] = {{300, 1},   {600, 9},   {1200, 5},  {2400, 10},
                                         {4800, 13}, {9600, 14}, {19200, 15}};

constexpr std::string_view verbal_text(Result r) {
  switch (r) {
    case Result::Ok: return "OK";
    case Result::Connect: return "CONNECT";
    case Result::Ring: return "RING";
    case Result::NoCarrier: return "NO CARRIER";
    case Result::Error: return "ERROR";
    case Result::NoDialtone: return "NO DIALTONE";
    case Result::Busy: return "BUSY";
    case Result::NoAnswer: return "NO ANSWER";
  }
  return "ERROR";
}

// X0 and X1 know only the basic codes; X2 adds NO DIALTONE, X3 BUSY and NO ANSWER, X4 all.
Result within_set(Result r, uint8_t set) {
  switch (r) {
    case Result::NoDialtone:
      // The sets do not simply grow: X2 reports NO DIALTONE, X3 turns it into NO CARRIER, X4
      // reports it again.
      return set == 2 || set >= 4 ? r : Result::NoCarrier;
    case Result::Busy:
    case Result::NoAnswer:
      return set >= 3 ? r : Result::NoCarrier;
    default:
      return r;
  }
}

// Always two bytes, even when S3 or S4 is set to 0.
std::string line_end(const ModemConfig& c) { return {static_cast<char>(c.s[kRegCr]), static_cast<char>(c.s[kRegLf])}; }

}  // namespace

// Registers not assigned here stay 0, S0 among them, so the factory modem does not answer by
// itself. The flags come from the member defaults.
ModemConfig ModemConfig::factory() {
  ModemConfig c;
  c.s[kRegEscapeChar] = '+';
  c.s[kRegCr] = '\r';
  c.s[kRegLf] = '\n';
  c.s[kRegBackspace] = 8;
  c.s[6] = 2;   // dial-tone wait
  c.s[kRegCarrierWait] = 30;
  c.s[8] = 2;   // comma pause
  c.s[9] = 6;   // carrier detect time
  c.s[10] = 14; // carrier loss time
  c.s[11] = 95; // tone spacing
  c.s[kRegGuardTime] = 50;
  return c;
}

std::optional<uint8_t> connect_code(uint8_t bit_rate_index) {
  if (bit_rate_index >= std::size(kBitRates)) return std::nullopt;
  for (const auto& c : kConnectCodes) {
    if (c.bits_per_second == kBitRates[bit_rate_index]) return c.code;
  }
  return std::nullopt;
}

std::string frame_result(const ModemConfig& config, Result result, uint8_t bit_rate_index) {
  if (config.quiet) return {};
  // Must come before the framing, so that both forms see the replacement: BUSY under X2 goes out
  // as "3\r" in numeric mode.
  result = within_set(result, config.result_set);
  const char cr = static_cast<char>(config.s[kRegCr]);
  if (result == Result::Connect) {
    // X0 says CONNECT alone; the others name the rate.
    const bool with_rate = config.result_set > 0;
    // X0 uses code 1 whatever the rate. Otherwise 9600 gives "14\r", or "CONNECT 9600" in verbal
    // mode; a rate outside the table leaves the code empty.
    const auto code = with_rate ? connect_code(bit_rate_index) : std::optional<uint8_t>(1);
    const unsigned rate = bit_rate_index < std::size(kBitRates) ? kBitRates[bit_rate_index] : 0;
    if (!config.verbal) return code ? std::to_string(*code) + cr : std::string();
    std::string text = "CONNECT";
    if (with_rate && rate != 300 && rate != 0) text += " " + std::to_string(rate);
    return line_end(config) + text + line_end(config);
  }
  // The enumerators of Result are the numeric codes sent, so renumbering them changes what the
  // program receives.
  if (!config.verbal) return std::to_string(static_cast<unsigned>(result)) + cr;
  return line_end(config) + std::string(verbal_text(result)) + line_end(config);
}

std::string frame_info(const ModemConfig& config, std::string_view text) {
  const std::string end = line_end(config);
  return config.verbal ? end + std::string(text) + end : std::string(text) + end;
}

// One step is 1/50 s, or 20,000,000 ns, so the factory value 50 gives one second. The widening
// comes first because 255 steps are 5,100,000,000 ns, more than 32 bits hold.
uint64_t guard_ns(const ModemConfig& config) { return uint64_t{config.s[kRegGuardTime]} * 20'000'000u; }

}  // namespace quorin::driver::modem
