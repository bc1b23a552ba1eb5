// The directory screens: the entry list, the picker that CALL opens and the directory editor
// (UPDATE DIRECTORY), over the directory held in memory.
#pragma once

#include <cstdint>

#include "screen/window.h"

namespace quorin::directory {

// The picker's window and the logon box's title: highlight_attr on a monochrome display, the
// menu bar's attribute otherwise.
uint8_t title_attr();

// The heading in the menu bar's attribute, then one line per entry (name and number) in highlight_attr, from
// the window's cursor. The window's own attribute is kept.
void list_entries(screen::Window& w);

// The CALL picker. ENTER appends the selected entry's name to the command line and gives 13;
// ESC and Scroll Lock give -255. SPACE shows the entry's settings and then its logon box.
int pick_directory_entry();

// UPDATE DIRECTORY: SPACE edits the selected entry; ENTER ends and saves the .DIR file, ESC and
// Scroll Lock end without saving it (the changes stay in memory). The active settings are the
// same afterwards.
void edit_directory();

// Removes every space from `text`, in place: an entry name is a single command word.
void strip_spaces(char* text);

}  // namespace quorin::directory
