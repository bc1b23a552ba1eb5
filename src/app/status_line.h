// Row 0 of the screen: the menu titles and the status area with its lock and setting letters,
// the connection state and the dialer's progress words; and the terminal window below it.
#pragma once

namespace quorin::app {

// Defines the terminal window and the seven title windows, and hands the terminal window to the
// window layer, the terminal session and the console channels. Nothing is drawn.
void define_screen_layout();

// Titles 7 down to 1 in menu_attr, the terminal cursor parked on the last row, the status line.
void draw_menu_bar();
// " | C N E P S | CONNECT" or " | Off Line"; does nothing while the status area is not open.
void draw_status_line();
// Progress word 0..12 in reverse video from column 14 of the status area.
void show_status_word(int index);
// The title of `menu` (1..5) in reverse video while its menu is open, and back.
void highlight_title(int menu);
void restore_title(int menu);

// The hardware cursor to the terminal cursor (the terminal window's cursor).
void place_terminal_cursor();

}  // namespace quorin::app
