// The word splitter of command lines: spaces separate words, quotes and backslashes hold them
// together, and the quote characters and backslashes stay in the words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/command_words.h"

namespace quorin::commands {

// Splits `text` in place (NULs over the spaces that end words) and stores up to core::kMaxWords
// pointers into `words`; returns how many. Words after the 32nd are ignored.
uint16_t split_words(char* text, char** words);

// A command line with its words, which point into its own copies of the text: what the
// dispatcher hands a handler, and what code that runs a handler itself builds.
class SplitLine {
 public:
  explicit SplitLine(const char* line);
  SplitLine(const SplitLine&) = delete;
  SplitLine& operator=(const SplitLine&) = delete;

  const core::CommandWords& words() const { return words_; }

 private:
  char text_[core::kCommandLineSize];
  char split_[core::kCommandLineSize];
  core::CommandWords words_;
};

// The words of a program run without a command interpreter: blanks separate them, a quoted run
// ('...' or "...") keeps its blanks and loses its quotes, and every other character is only
// itself, so that nothing in the text can start another command.
std::vector<std::string> program_words(std::string_view text);

}  // namespace quorin::commands
