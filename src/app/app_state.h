// The main program's own state: the screen layout of row 0 and the terminal window, the menu
// bar's position, the exit guard and the hooks through which later parts of the program (the
// command dispatcher, the pull-down menus, the capture file) plug into the spine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen/window.h"

namespace quorin::app {

inline constexpr int kMenuFile = 1;
inline constexpr int kMenuTelephone = 2;
inline constexpr int kMenuUtility = 3;
inline constexpr int kMenuSettings = 4;
inline constexpr int kMenuHelp = 5;
inline constexpr int kMenuCount = 5;
inline constexpr int kTitleCount = 7;  // the five menus, a filler and the status area
inline constexpr int kStatusTitle = 6;  // index of the status area among the titles

inline constexpr int kExitDone = 0;
inline constexpr int kExitDriver = 2;
inline constexpr int kExitNoDirectory = 3;
inline constexpr int kExitOutOfMemory = 3;

// HomeDirectory holds at most this many characters, the closing backslash included.
inline constexpr size_t kHomeDirectoryMax = 79;

// The menus' own records, kept for the whole run like their selections.
struct MenuWindows {
  screen::Window file;
  screen::Window telephone;
  screen::Window utility;
  screen::Window help_title;
  screen::Window help;
  screen::Window system_box;
  int help_page = 0;
  int help_selection = 1;
};

struct AppState {
  screen::Window terminal_window;
  screen::Window titles[kTitleCount];
  int current_menu = kMenuSettings;
  int menu_selection[kMenuCount] = {1, 1, 1, 1, 1};
  int method_selection[2] = {1, 1};
  bool exit_pending = false;
  MenuWindows menus;

  uint8_t received_attr = 0x07;
  uint8_t echo_attr = 0x07;
  uint8_t menu_attr = 0x70;
  uint8_t highlight_attr = 0x07;

  // The words of the program's command line, as the start-up command is built from them.
  std::vector<std::string> command_words;

  // Opens pull-down `menu` (1..5) and gives its result: a KeyCode of 0 or less (-255 back to the
  // terminal, -75 Left, -77 Right) or a status. Unset: the menu is an empty bar entry.
  std::function<int(int menu)> open_menu;
  // The capture file: opened when the settings want it and it is not open; closed at the end.
  std::function<void()> sync_capture;
  std::function<void()> close_capture;
  // How the program ends; unset means std::exit. Tests catch it.
  std::function<void(int code)> exit;
  // Gives the user's terminal back before a message is printed on the console.
  std::function<void()> leave_screen;
  // Puts the package's shared files into a home folder that lacks them, once HomeDirectory is
  // known and before anything is read from it. Unset: the home is used as it is.
  std::function<void()> provide_home_files;
};

AppState& app_state();
// Every window back to its frame, the menu position and the guard to their start values, hooks unset.
void reset_app_state();

[[noreturn]] void end_program(int code);
// A message printed with the console's own output (the terminal given back first).
void console_message(const char* text);

}  // namespace quorin::app
