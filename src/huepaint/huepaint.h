// HUEPAINT, the colour chooser that QUORIN's SET COLORS starts on QUORIN.CNF: the user picks the
// nine colours on a sample screen, and only the file's colour bytes are written back.
#pragma once

#include <string>
#include <string_view>

#include "huepaint/colour_file.h"

namespace quorin::huepaint {

inline constexpr int kExitDone = 0;       // saved, or left without saving
inline constexpr int kExitFileError = 1;  // the file cannot be used, or the terminal went away
inline constexpr int kExitUsage = 2;      // not exactly one argument

// The chooser on the emulated PC that the caller has set up (video memory and keyboard),
// starting from `start`, the colours read from the file at `path`. ENTER saves and ends, ESC
// ends without saving; a save that fails is shown and the chooser goes on. Returns the exit
// status; `message` is what to tell the user on the console afterwards (empty for nothing).
int run_huepaint(std::string_view path, const Colours& start, std::string& message);

}  // namespace quorin::huepaint
