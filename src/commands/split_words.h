// The word splitter of command lines: spaces separate words, quotes and backslashes hold them
// together, and the quote characters and backslashes stay in the words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_words.h"

namespace quorin::commands {

// Splits `text` in place (NULs over the spaces that end words) and stores up to core::kMaxWords
// pointers into `words`; returns how many. Words after the 32nd are ignored.
uint16_t split_words(char* text, char** words);

// The words of a program run without a command interpreter: blanks separate them, a quoted run
// ('...' or "...") keeps its blanks and loses its quotes, and every other character is only
// itself, so that nothing in the text can start another command.
std::vector<std::string> program_words(std::string_view text);

}  // namespace quorin::commands
