/*
 * Takes a private snapshot of the command line and splits that, leaving the shared buffer as it
 * was.
 */
#include "scripts/line_words.h"

#include <cstring>

#include "commands/split_words.h"

namespace quorin::scripts {

void split_command_line(LineWords& out) {
  std::memcpy(out.line, core::command_line, sizeof out.line);
  out.line[sizeof out.line - 1] = '\0';
  out.count = commands::split_words(out.line, out.words);
}

}  // namespace quorin::scripts
