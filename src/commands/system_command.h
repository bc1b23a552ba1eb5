// Running programs through the command interpreter: SYS, a first word that is no command, and
// the package's own programs started from the home directory.
#pragma once

#include "core/command_words.h"

namespace quorin::commands {

// The user's terminal goes to the program and comes back, the screen is drawn again and, for a
// command the user typed, the user reads what it wrote first: through core's hooks
// (suspend_screen, resume_screen, redraw_screen, after_system_command).
struct SystemCommandState {
  // A program run for a remote caller is ended when the caller typed nothing for this many time
  // units (0: no limit; the host sets it while it serves), and caller_timed_out tells so: the
  // call is to end as at a silent command prompt. Whoever ends the call clears it.
  uint16_t caller_idle_units = 0;
  bool caller_timed_out = false;
};

SystemCommandState& system_command_state();
void reset_system_command_state();

// Whether a remote caller below the highest level may not run `text`: a word names one of the
// program's own files, or the program is one of the package's; the refusal is shown.
bool system_command_refused(const char* text);

// Runs `text` through the interpreter; 8 when the interpreter could not be started or the text
// was refused, else 2 (the command's own exit code is not looked at). A remote caller's program
// runs on a terminal of its own that the line and the keyboard serve, and below the highest
// level without the interpreter: its words are the program's.
core::CommandStatus run_system_command(const char* text);
// Runs `program` with HomeDirectory as the current directory; false when that directory or the
// interpreter failed.
bool run_in_home_directory(const char* program);

// SYS: everything after the first space of the command line; nothing when there is none.
core::CommandStatus sys_command(const core::CommandWords& words);

}  // namespace quorin::commands
