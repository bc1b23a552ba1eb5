// SETD: switches to another phone directory, creating it on request.
#pragma once

#include "core/command_words.h"

namespace quorin::directory {

// Word 1 is the directory's name. Without it the current directory is shown (2). A name with a
// drive, a path or an extension is refused (8). Otherwise the current directory is saved and
// the new one opened (2); when that fails the previous one is opened again (8).
core::CommandStatus setd_command(const core::CommandWords& words);

}  // namespace quorin::directory
