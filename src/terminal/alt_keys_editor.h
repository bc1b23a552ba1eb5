// DEFINE ALT KEYS: the ten strings that ALT-1 .. ALT-9 and ALT-0 send, listed and edited in
// caret notation.
#pragma once

namespace quorin::terminal {

// SPACE edits the selected key's string, the arrows, Home and End move the selection; ENTER
// ends (and asks whether to save the configuration), ESC and Scroll Lock end without asking.
// Changes take effect at once either way.
void edit_alt_keys();

}  // namespace quorin::terminal
