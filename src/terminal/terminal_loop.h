// Terminal mode: every byte from the line through the active emulation to the screen, every
// key to the line, the ALT hot keys acted on; Scroll Lock leaves for the menu bar.
#pragma once

#include <cstdint>

#include "core/command_line.h"
#include "screen/window.h"

namespace quorin::terminal {

// The session's single-instance state.
struct TerminalState {
  // The terminal cursor inside the window, while terminal_loop runs.
  int16_t cursor_row = 0;
  int16_t cursor_col = 0;
  // The last command line run from the terminal, put back into command_line after it ran.
  char last_command[core::kCommandLineSize] = {};
  screen::Window help_box;
};

TerminalState& terminal_state();
// Cursor home, no last command.
void reset_terminal_state();
// The record the terminal writes into: the terminal window registered with the window layer, or
// a built-in one covering rows 1-24.
screen::Window& terminal_window();

// Runs until the user presses Scroll Lock; returns 255.
uint8_t terminal_session();
// Moves bytes between line, screen and keyboard; returns the KeyCode of the first extended key
// it does not handle itself.
int16_t terminal_loop();
// Blanks the terminal window and homes its cursor; 2 (the CLS command's status).
int clear_terminal();

}  // namespace quorin::terminal
