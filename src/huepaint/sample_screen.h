// The chooser's screen, drawn with the window layer into the emulated PC's video memory: a
// sample of QUORIN's screen (menu bar with the Utility menu open, terminal text received and
// echoed) in the colours being chosen, beside a panel in fixed colours that lists the nine
// colours, and a key line.
#pragma once

#include <string_view>

#include "huepaint/chooser.h"

namespace quorin::huepaint {

// Screen rows the chooser writes its own lines on.
inline constexpr int kMessageRow = 23;
inline constexpr int kKeyLineRow = 24;

// Redraws everything. The colours go into the configuration record first, so that every window
// opens in them as it would in QUORIN. `message` (may be empty) is shown above the key line.
void draw_screen(const Chooser& chooser, std::string_view path, std::string_view message);

}  // namespace quorin::huepaint
