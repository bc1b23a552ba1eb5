// The emulated modem's settings (S-registers and the E, V, Q, X, &C, &D flags) and how it frames
// what it says to the program: result codes, verbal or numeric, and informational text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorin::driver::modem {

inline constexpr size_t kRegisterCount = 32;

// Registers with a meaning here.
inline constexpr size_t kRegAnswerRings = 0;   // S0: answer after this many rings, 0 never
inline constexpr size_t kRegRingCount = 1;     // S1: rings of the present call
inline constexpr size_t kRegEscapeChar = 2;    // S2: above 127 disables the escape
inline constexpr size_t kRegCr = 3;            // S3: ends a command line and a result
inline constexpr size_t kRegLf = 4;            // S4
inline constexpr size_t kRegBackspace = 5;     // S5
inline constexpr size_t kRegCarrierWait = 7;   // S7: seconds a dial waits for the far end
inline constexpr size_t kRegGuardTime = 12;    // S12: escape guard time in 1/50 s

struct ModemConfig {
  std::array<uint8_t, kRegisterCount> s{};
  uint8_t echo = 1;        // E
  uint8_t verbal = 1;      // V
  uint8_t quiet = 0;       // Q
  uint8_t result_set = 4;  // X0..X4
  uint8_t dcd_mode = 1;    // &C0 carrier always on, &C1 carrier follows the connection
  uint8_t dtr_mode = 2;    // &D0 ignore, &D1 command mode, &D2 hang up, &D3 reset
  uint8_t speaker = 1;     // M (no speaker here; kept so that &V shows what was set)
  uint8_t loudness = 2;    // L

  static ModemConfig factory();
  friend bool operator==(const ModemConfig&, const ModemConfig&) = default;
};

enum class Result : uint8_t {
  Ok = 0,
  Connect = 1,
  Ring = 2,
  NoCarrier = 3,
  Error = 4,
  NoDialtone = 6,
  Busy = 7,
  NoAnswer = 8,
};

// The CONNECT code that announces a bit-rate index (CommSettings numbering), when the dialer
// knows one: 300 → 1, 600 → 9, 1200 → 5, 2400 → 10, 4800 → 13, 9600 → 14, 19200 → 15.
std::optional<uint8_t> connect_code(uint8_t bit_rate_index);

// What the modem sends for a result: "0\r" numeric, "\r\nOK\r\n" verbal, nothing when quiet.
// Codes the X set does not include are reported as NO CARRIER, as a Hayes modem does; a CONNECT
// at a rate without a code sends nothing in numeric mode (the carrier alone says it).
std::string frame_result(const ModemConfig& config, Result result, uint8_t bit_rate_index);

// Informational text (I, Sn?, &V): framed by CR LF in verbal mode, followed by CR LF in numeric.
std::string frame_info(const ModemConfig& config, std::string_view text);

// The guard time of the escape sequence in nanoseconds.
uint64_t guard_ns(const ModemConfig& config);

}  // namespace quorin::driver::modem
