// The logon box of a directory entry and its editor. These are the only screens that show an
// entry's logon responses, which hold passwords to other systems.
#pragma once

#include "screen/window.h"

namespace quorin::directory {

// Opens the logon box in `w` (background saved) and lists entry `index`'s sequence, read into
// the logon buffer: -1, or 0 when nothing is listed (no sequence, or its record could not be
// read). The caller closes the box.
int show_logon(screen::Window& w, int index);

// Edits the logon buffer in the box show_logon opened. Whatever key ends it, the record is
// written and the entry's has_logon set to 1 or 0 (in memory); a record that cannot be written
// is reported and has_logon keeps its value.
void edit_logon(screen::Window& w, int index);

}  // namespace quorin::directory
