// EXEC file: runs a command file line by line through the dispatcher, with its directives for
// labels, jumps, subroutines, conditions, retries and chaining to the next file.
#pragma once

#include <cstdio>

#include "core/command_words.h"
#include "scripts/command_file.h"

namespace quorin::scripts {

// Positions of the next line besides a file offset.
inline constexpr long kEndOfBlock = -1;  // back to the #DO that called the block, or the end of the file
inline constexpr long kAbandon = -2;     // an error: the file is given up at every level

// #DO subroutines may run inside each other this deep; one more abandons the file.
inline constexpr int kMaxDoDepth = 32;

struct OpenScript {
  FILE* file = nullptr;
  LabelTable labels;
};

// Runs the line at `position` (echoed to the terminal window first) and gives the position of
// the next one: the line after it, where a directive jumped, kEndOfBlock at the end of the file,
// at #END or on Ctrl-Break, or kAbandon.
long execute_script_line(long position, OpenScript& script);

// Runs the directive line `tokens`: 2, or 4 for a label that is not there (or a #DO too deep).
// May move `position`.
core::CommandStatus run_directive(long& position, OpenScript& script, const ScriptTokens& tokens);

// 4 without a file name, 8 when the file cannot be opened, else 2.
core::CommandStatus exec_command(const core::CommandWords& words);

}  // namespace quorin::scripts
