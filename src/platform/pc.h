// The emulated PC's services that the programs reach without passing them around: the tick
// clock and idle wait, the text screen, the keyboard and the speaker. A program's main sets them
// up once; tests point them at virtual ones.
#pragma once

#include "platform/clock.h"
#include "platform/idle.h"

namespace quorin::platform {

class VideoMemory;
class BiosKeyboard;
class Speaker;

struct Pc {
  Clock* clock = nullptr;
  IdleGate* idle = nullptr;
  VideoMemory* video = nullptr;
  BiosKeyboard* keyboard = nullptr;
  Speaker* speaker = nullptr;
};

Pc& pc();
// Points the record at `clock` and `idle` (both outlive their use); tests call it per case.
void install_pc(Clock& clock, IdleGate& idle);

}  // namespace quorin::platform
