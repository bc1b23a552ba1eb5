// The main loop between the terminal session and the menu bar, and the ways out of the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorin::app {

// Terminal session, then the menu loop, for ever.
[[noreturn]] void main_loop();
// Opens menus along the bar until one hands back -255 (ESC or Scroll Lock).
void menu_loop();

// Confirmation, the optional hang-up, then shut_down; returns only when the user declines (or
// while a confirmation is already showing).
void exit_program();
// Clean-up and exit code 0.
[[noreturn]] void shut_down();
// The program is ended from outside (a signal, the driver gone): with no one to answer a box,
// the file being received is deleted, the capture written and closed, and the call on the line
// logged to CALLS.LOG. What the user should read afterwards, one line each.
std::vector<std::string> close_files_unattended();
// The allocation failure stop: message, hang-up, exit code 3.
[[noreturn]] void out_of_memory();

// What the program's full-screen display does for a program run through the command
// interpreter; each may be unset in tests.
struct ProgramScreen {
  std::function<void()> suspend;  // the user's terminal mode back, the renderer stopped
  std::function<void()> resume;   // raw mode again, everything redrawn
  // After a command the user ran, before the screen comes back: waits for the user's key.
  std::function<void()> after_system_command;
};

// Fills every hook of core's record (dialogs, carrier watch, console, status line, dispatcher,
// exit confirmation, the stops, the settings, the screen around a program) and the capture hooks
// of the program's own record, and hands the command table to the dispatcher.
void install_program_hooks(const ProgramScreen& screen = {});

}  // namespace quorin::app
