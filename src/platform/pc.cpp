/*
 * Keeps one shared service record, built on first use, and wires it.
 */
#include "platform/pc.h"

namespace quorin::platform {

Pc& pc() {
  static Pc instance;
  return instance;
}

void install_pc(Clock& clock, IdleGate& idle) {
  pc().clock = &clock;
  pc().idle = &idle;
}

}  // namespace quorin::platform
