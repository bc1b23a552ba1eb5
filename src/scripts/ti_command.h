// TI time [T]: waits for a time span, or until a time of day with T.
#pragma once

#include "core/command_words.h"

namespace quorin::scripts {

struct TimeOfWord {
  int items = 0;  // numbers and separators matched: 0 when nothing was read
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

// "M.S" (minutes, seconds), else "H:M.S", "H:M" or "M"; each number at most two digits.
TimeOfWord parse_time(const char* word);

// 2 when the time was waited out, 8 on ESC, 4 for a bad time or a word 2 other than T.
core::CommandStatus ti_command(const core::CommandWords& words);

}  // namespace quorin::scripts
