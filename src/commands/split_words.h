// The word splitter of command lines: spaces separate words, quotes and backslashes hold them
// together, and the quote characters and backslashes stay in the words.
#pragma once

#include <cstdint>

#include "core/command_words.h"

namespace quorin::commands {

// Splits `text` in place (NULs over the spaces that end words) and stores up to core::kMaxWords
// pointers into `words`; returns how many. Words after the 32nd are ignored.
uint16_t split_words(char* text, char** words);

}  // namespace quorin::commands
