// The pull-down menus of the menu bar: File, Telephone, Utility, Settings and Help. Most items
// build a command line for the dispatcher, so an item and the typed command do the same thing.
#pragma once

namespace quorin::app {

// How many items the pull-downs hold (the Settings menu's are the settings menu's own).
inline constexpr int kFileItemCount = 9;
inline constexpr int kTelephoneItemCount = 5;
inline constexpr int kUtilityItemCount = 8;

// The menu's pick list, then its action: a result of 0 or more leaves a command in
// core::command_line for the menu loop to run; -255 back to the terminal; -75 and -77 the
// neighbouring menu; other negative values open the same menu again.
int open_file_menu();
int open_telephone_menu();
int open_utility_menu();
int open_settings_menu();
int help_pages();

// The actions on a pick-list result (or a KeyCode, returned as it is).
int file_action(int selection);
int telephone_action(int selection);
int utility_action(int selection);  // -255 after any item

// Copies the 4-character transfer command of `index` (0..12) into the command line.
void set_transfer_command(int index);

// Opens menu `menu` (1..5) and runs what it built; the menu loop's open_menu.
int run_menu(int menu);

}  // namespace quorin::app
