/*
 * Keeps the single state record that the rest of the program shares, puts it back to its start
 * values, and gives the two hookable ways to end the run or print on the plain console.
 */
#include "app/app_state.h"

#include <cstdio>
#include <cstdlib>

namespace quorin::app {

AppState& app_state() {
  static AppState state;
  return state;
}

void reset_app_state() {
  AppState& s = app_state();
  s.terminal_window = screen::Window{};
  for (auto& t : s.titles) t = screen::Window{};
  s.current_menu = kMenuSettings;
  for (int& m : s.menu_selection) m = 1;
  for (int& m : s.method_selection) m = 1;
  s.exit_pending = false;
  s.menus = MenuWindows{};
  s.received_attr = s.echo_attr = s.highlight_attr = 0x07;
  s.menu_attr = 0x70;
  s.command_words.clear();
  s.open_menu = nullptr;
  s.sync_capture = nullptr;
  s.close_capture = nullptr;
  s.exit = nullptr;
  s.leave_screen = nullptr;
  s.provide_home_files = nullptr;
}

void end_program(int code) {
  // A hook that returns still falls through to std::exit, which keeps the noreturn promise.
  if (const auto& hook = app_state().exit) hook(code);
  std::exit(code);
}

void console_message(const char* text) {
  if (const auto& leave = app_state().leave_screen) leave();
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace quorin::app
