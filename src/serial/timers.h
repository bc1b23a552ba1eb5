// The program's one deadline, counted in time units of two BIOS ticks. A wait of n units ends
// 2n + 1 ticks after it was armed; arming replaces the deadline before. The target survives
// midnight: beyond the end of the day it is reduced by a day's ticks and marked as tomorrow.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace quorin::serial {

inline constexpr uint32_t kTicksPerUnit = 2;
// Settings in seconds are multiplied by this to give units.
inline constexpr uint16_t kUnitsPerSecond = 10;
// Whole seconds as the units that last that long on the tick clock (about 9.1 a second).
constexpr uint16_t units_lasting(uint32_t seconds) {
  return static_cast<uint16_t>(seconds * platform::kTickRateNumerator / platform::kTickRateDenominator / kTicksPerUnit);
}

struct TimerState {
  platform::TickTime target{};
};

TimerState& timer_state();
void reset_timers();

void set_deadline(uint16_t units);
// 1 once the deadline is reached, else 0.
int deadline_passed();

}  // namespace quorin::serial
