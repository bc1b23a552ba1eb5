// PRINT and its sender: a text from a command line to the serial line at one character per clock
// tick, control characters in caret notation, with or without the closing CR.
#pragma once

#include <cstdint>

#include "core/command_words.h"

namespace quorin::scripts {

// Sends `word` as PRINT does: its caret notation decoded, a leading double quote skipped, the
// characters up to the end of the word or the next double quote one per clock tick, then a CR
// unless the character right after that closing quote, or (for a word with no closing quote)
// `after_space`'s first character, is ";". `after_space` is the text after the space that ended
// the word, null when the word ended the line. Text mode is on while it sends (a CR gains its LF
// when ENTER sends CR/LF) and as it was afterwards.
void send_text_parameter(const char* word, const char* after_space);

// For word `index` of `words`: the text after the space that ended it, or null when it is the
// last word. Valid while the words are.
const char* text_after_word(const core::CommandWords& words, uint16_t index);

// PRINT [text]: always 2.
core::CommandStatus print_command(const core::CommandWords& words);

}  // namespace quorin::scripts
