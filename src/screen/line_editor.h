// The single-line editor behind every text entry, and the entry boxes and prompts built on it.
// Control characters are typed into the text in caret notation (a caret and the character plus
// 64), so a maximum counts the characters of that form. The caller's buffer changes only when
// the edit ends with the ENTER key.
#pragma once

#include <cstdint>

#include "screen/window.h"

namespace quorin::screen {

// Most characters the editor's working copy holds.
inline constexpr int kEditCopySize = 110;

// Edits `buffer` on the cursor row of the open window `w`, from column 0, keeping it to
// `maximum` characters. `buffer` must hold `maximum` + 1 bytes (or its current text, if longer).
// 13 after ENTER (the text is copied into the buffer), -255 after ESC or Scroll Lock.
int16_t line_edit(char* buffer, int maximum, Window& w);

// Opens `w` in the reverse theme with its background saved, writes `text`, edits, and closes it
// again; the window and its border are back to the normal theme afterwards.
int16_t edit_in_box(const char* text, char* buffer, int maximum, Window& w);
// edit_in_box with the prompt followed by the buffer's text, which is then edited.
int16_t edit_with_prompt(const char* prompt, char* buffer, int maximum, Window& w);
// edit_in_box on an empty field whose text is appended to the buffer's; `maximum` limits what
// is appended.
int16_t edit_appended(const char* prompt, char* buffer, int maximum, Window& w);
// "Enter Filename:" in the file-name box, appended to the shared command line (40 characters at
// most, fewer when the command line has no more room).
int16_t enter_filename();
// A settings value: the shared dialog window at rows 10-13, columns 20 to maximum + 26.
int16_t prompt_for_setting(const char* prompt, char* buffer, int maximum);
// The text on the message line, then the buffer edited there.
int16_t prompt_line(const char* text, char* buffer, int maximum);

}  // namespace quorin::screen
