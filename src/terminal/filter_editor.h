// DEFINE FILTER: the input filter's bytes edited in caret notation.
#pragma once

#include "core/command_words.h"

namespace quorin::terminal {

// Edits `filter_string` in a box at the foot of the screen; ENTER keeps the text (and asks
// whether to save the configuration), ESC leaves the filter as it was. Always 2.
core::CommandStatus edit_filter();

}  // namespace quorin::terminal
