/*
 * Keeps one shared flag record, built on first use, reset in place.
 */
#include "core/program_state.h"

namespace quorin::core {

ProgramState& program_state() {
  static ProgramState state;
  return state;
}

void reset_program_state() { program_state() = ProgramState{}; }

}  // namespace quorin::core
