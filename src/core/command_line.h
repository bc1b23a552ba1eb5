// The shared command buffer: every named action is written here as a command line before it
// runs. The line editor's file-name prompt edits it in place; the command dispatcher, once it
// exists, owns it and runs what it holds.
#pragma once

#include <cstddef>

namespace quorin::core {

inline constexpr std::size_t kCommandLineSize = 101;  // 100 characters and the NUL

extern char command_line[kCommandLineSize];

// Replaces the command line with `text`, cut to what fits.
void set_command(const char* text);
// Appends `text` to the command line, cut to what fits.
void append_command(const char* text);

}  // namespace quorin::core
