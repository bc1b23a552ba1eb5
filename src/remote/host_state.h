// The remote-access host's own state: what REMOTE was started with and where the current call
// stands. The flags other layers read (remote_active, host_running, direct_connect, the masks and
// the caller's level) live in core::program_state().
#pragma once

#include <cstdint>

#include "serial/timers.h"

namespace quorin::remote {

// A silent caller gives up the line after this long at a login prompt, and at the command prompt
// (or in a program the caller runs).
inline constexpr uint16_t kLoginIdleUnits = serial::units_lasting(60);
inline constexpr uint16_t kCommandIdleUnits = serial::units_lasting(10 * 60);
static_assert(kLoginIdleUnits == 546 && kCommandIdleUnits == 5461);

struct HostState {
  bool local_allowed = false;  // option L: a caller may use LOCAL
  bool leave_remote = false;   // LOCAL ran: the host stops when this call has ended
  uint8_t answer_rings = 1;    // the modem answers after this many rings
  uint16_t saved_bit_rate = 0; // the active bit rate when REMOTE started; every call ends on it
  bool in_callback = false;    // a callback is dialling or its caller logs in again
  uint32_t call_started = 0;   // seconds since midnight: the carrier's rise, else the answer
};

HostState& host_state();
void reset_host_state();

}  // namespace quorin::remote
