// The command-file interpreter's single-instance state: the flags a running file and its
// directives share, and the windows of WAIT and TI.
#pragma once

#include <cstdint>

#include "screen/window.h"

namespace quorin::scripts {

struct ScriptState {
  // Set by a false #IF, cleared by a true one and by the #ELSE that uses it; kept between files.
  uint16_t else_pending = 0;
  // Set when a file starts; #CHAIN clears it to end the file after the current line.
  bool file_running = false;
  // ESC was read between the lines of a file: the file ends once the running #DO has run on to
  // its end.
  bool escape_seen = false;
  // A second ESC came while a #DO ran on: it stops at once.
  bool stop_now = false;
  // How many #DO subroutines run inside each other.
  int do_depth = 0;
  screen::Window wait_window;
  screen::Window ti_window;
};

ScriptState& script_state();
void reset_script_state();

}  // namespace quorin::scripts
