// The main loop between the terminal session and the menu bar, and the ways out of the program.
#pragma once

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

// Fills the hook record (dialogs, carrier watch, console, status line, exit confirmation, the
// stop) and hands the command table to the dispatcher.
void install_program_hooks();

}  // namespace quorin::app
