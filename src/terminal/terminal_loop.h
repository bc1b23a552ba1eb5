// Terminal mode: every byte from the line through the active emulation to the screen, every
// key to the line, the ALT hot keys acted on; Scroll Lock leaves for the menu bar.
#pragma once

#include <cstdint>

namespace quorin::terminal {

// Runs until the user presses Scroll Lock; returns 255.
uint8_t terminal_session();
// Moves bytes between line, screen and keyboard; returns the KeyCode of the first extended key
// it does not handle itself.
int16_t terminal_loop();

}  // namespace quorin::terminal
