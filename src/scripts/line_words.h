// The words of core::command_line split from a private copy, for code that reads a line it did
// not receive from the dispatcher.
#pragma once

#include <cstdint>

#include "core/command_line.h"
#include "core/command_words.h"

namespace quorin::scripts {

struct LineWords {
  char line[core::kCommandLineSize] = {};
  char* words[core::kMaxWords] = {};
  uint16_t count = 0;
};

// Fills `out` (which the words point into) from the command line as it is now.
void split_command_line(LineWords& out);

}  // namespace quorin::scripts
