/*
 * Holds the one state object, built on first use; a reset assigns defaults in place, so references
 * stay valid.
 */
#include "scripts/script_state.h"

namespace quorin::scripts {

ScriptState& script_state() {
  static ScriptState state;
  return state;
}

void reset_script_state() { script_state() = ScriptState{}; }

}  // namespace quorin::scripts
