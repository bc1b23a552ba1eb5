// The value texts of the communications settings, as the settings menu shows them and the
// settings commands match them. Each text ends in a newline; "ON " and "NO " keep their space.
#pragma once

#include <cstdint>
#include <span>

namespace quorin::core {

using ValueTable = std::span<const char* const>;

extern const ValueTable kBitRateTexts;     // "110" .. "38.4k"
extern const ValueTable kParityTexts;      // "MARK" "SPACE" "EVEN" "ODD" "NONE"
extern const ValueTable kWordLengthTexts;  // "5 BITS" .. "8 BITS"
extern const ValueTable kStopBitTexts;     // "ONE" "TWO"
extern const ValueTable kPortTexts;        // "COM1:" .. "COM4:", "DEFLT."
extern const ValueTable kEmulationTexts;   // "ASCII" "Ctrl" "VT100" "VT52" "ANSI"
extern const ValueTable kOffOnTexts;       // "OFF" "ON "
extern const ValueTable kDialTypeTexts;    // "PULSE" "TONE" "HUNT"
extern const ValueTable kLineEndTexts;     // "CR" "CR/LF"
extern const ValueTable kNoYesTexts;       // "NO " "YES"
extern const ValueTable kWaitTexts;        // "1  s" .. "4:00", in steps of 15 seconds

// The ports a user may pick outside the directory screens: the default port is not one of them.
inline constexpr uint16_t kChoosablePortCount = 4;

// DIAL WAIT and WAIT CD: how many steps the wait table has, and the seconds of a step.
inline constexpr uint16_t kWaitIndexCount = 17;
constexpr uint16_t wait_seconds(uint16_t index) { return static_cast<uint16_t>(15 * index + 1); }

}  // namespace quorin::core
