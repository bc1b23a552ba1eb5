// The emulated PC's services that the programs reach without passing them around: the tick
// clock and idle wait. A program's main sets them up once; tests point them at virtual ones.
#pragma once

#include "platform/clock.h"
#include "platform/idle.h"

namespace quorin::platform {

struct Pc {
  Clock* clock = nullptr;
  IdleGate* idle = nullptr;
};

Pc& pc();
// Points the record at `clock` and `idle` (both outlive their use); tests call it per case.
void install_pc(Clock& clock, IdleGate& idle);

}  // namespace quorin::platform
