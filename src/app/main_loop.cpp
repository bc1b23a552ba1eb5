/*
 * Alternates between the terminal session and the menu bar, and gathers the ways the program can
 * stop. main_loop runs a session, then menu_loop until a menu hands back -255, and starts again.
 * An ordinary exit goes through exit_program, which asks, and shut_down, which cleans up;
 * close_files_unattended and out_of_memory serve the cases where that path cannot be used.
 * install_program_hooks ties these functions and the other layers into the hook records, so it has
 * to run before anything relies on a hook.
 */
#include "app/main_loop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/menus.h"
#include "app/startup.h"
#include "app/status_line.h"
#include "commands/console.h"
#include "commands/dispatcher.h"
#include "commands/help_index.h"
#include "commands/system_command.h"
#include "core/config_file.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "directory/directory_file.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "terminal/capture.h"
#include "terminal/printer.h"
#include "terminal/terminal_loop.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/zmodem_autostart.h"

namespace quorin::app {

namespace {

constexpr const char* kExitQuestion = "\n           EXIT QUORIN:\n           Are you sure?";
constexpr const char* kStillConnected = "Still Connected, Disconnect?";
constexpr const char* kOutOfMemory = "ERROR.......\nOut of memory on alloc\n   EXITING QUORIN";
// What screen::ask gives for a yes; any other answer is taken as a no.
constexpr int kYes = -1;

int open_menu(int menu) {
  const auto& hook = app_state().open_menu;
  // A hook in the state replaces the built-in menus entirely; run_menu is used only when it is
  // unset.
  return hook ? hook(menu) : run_menu(menu);
}

// Once apply_settings has set the line: the printer check, and the transfer code forgets the
// line settings it saved, which the line no longer has.
void settings_applied() {
  terminal::printer_check();
  transfer::forget_transfer_line();
}

// A terminal one row short of the screen shows the menu bar over the terminal's top row only
// while the menus are open (and for a moment when the status line changes).
void show_menu_bar_row(bool shown) {
  if (platform::VideoMemory* video = platform::pc().video) video->set_top_row_shown(shown);
}

}  // namespace

void main_loop() {
  for (;;) {
    place_terminal_cursor();
    show_menu_bar_row(false);
    terminal::terminal_session();
    show_menu_bar_row(true);
    menu_loop();
  }
}

void menu_loop() {
  AppState& s = app_state();
  for (;;) {
    highlight_title(s.current_menu);
    screen::open_key_help();
    const int result = open_menu(s.current_menu);
    restore_title(s.current_menu);
    if (result == screen::kKeyLeft) {
      // The bar wraps at both ends: Left from menu 1 goes to 5, and Right from 5 goes to 1. A
      // result that is none of the three keys opens the same menu again.
      s.current_menu = s.current_menu == 1 ? kMenuCount : s.current_menu - 1;
    } else if (result == screen::kKeyRight) {
      s.current_menu = s.current_menu == kMenuCount ? 1 : s.current_menu + 1;
    } else if (result == screen::kKeyScrollLock) {
      screen::close_key_help();
      return;
    }
  }
}

void exit_program() {
  AppState& s = app_state();
  if (s.exit_pending) return;
  // Set before the question, because the box can wait for a long time and a second exit request
  // during it must return at once instead of stacking another box. A refusal clears it, so that
  // the next request asks again.
  s.exit_pending = true;
  if (screen::ask(kExitQuestion) != kYes) {
    s.exit_pending = false;
    return;
  }
  driver::Driver* drv = core::program_state().driver;
  // With a carrier, DTR drops only after a yes. A no here keeps the call up but does not cancel
  // the exit: shut_down follows either way.
  if (serial::line_state().carrier_state != 0) {
    if (screen::ask(kStillConnected) == kYes) {
      serial::hang_up();
      serial::drain_line();
      if (drv != nullptr) drv->set_dtr(false);
    }
  } else if (drv != nullptr) {
    drv->set_dtr(false);
  }
  shut_down();
}

void shut_down() {
  char partial[transfer::kPathSize];
  transfer::discard_partial_receive(partial);
  directory::close_logon_file();
  commands::reset_help_index();
  // The capture is closed through its hook while the screen window is still open; the window goes
  // two steps later.
  if (const auto& close = app_state().close_capture) close();
  serial::carrier_watch();
  screen::window_close(screen::screen_window());
  const platform::VideoMemory* v = platform::pc().video;
  if (v != nullptr && v->mode() != platform::VideoMode::Monochrome) screen::set_border_colour(0);
  if (driver::Driver* drv = core::program_state().driver) drv->call_clock(driver::kCallEnd);
  end_program(kExitDone);
}

std::vector<std::string> close_files_unattended() {
  std::vector<std::string> notes;
  // Never cleared, so a second call, even one made while the first is still working, returns an
  // empty list and touches nothing.
  static bool closing = false;
  if (closing) return notes;
  closing = true;
  // From here on a message is noted for the console, and nothing waits for a key.
  core::Hooks& hooks = core::hooks();
  // Makes one console line of a box text: carriage returns go, newlines become spaces and leading
  // spaces are cut, so "\n  A\r\nB" is noted as "A B". A text that is null or blank leaves no
  // note.
  const auto note = [&notes](const char* text) {
    std::string line = text != nullptr ? text : "";
    std::erase(line, '\r');
    std::replace(line.begin(), line.end(), '\n', ' ');
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) notes.push_back(line.substr(first));
  };
  // Answers 0, which is not kYes, so a question asked during the clean-up counts as declined.
  hooks.ask = [note](const char* text) {
    note(text);
    return 0;
  };
  hooks.show_message = note;
  hooks.show_cant_open = [note](const char* what) { note((std::string("ERROR: Can't open: ") + what).c_str()); };
  hooks.exit_program = nullptr;

  char partial[transfer::kPathSize];
  if (transfer::discard_partial_receive(partial))
    notes.push_back(std::string("The file being received was deleted: ") + partial);
  // Read before the close, because the note below needs to know that a capture was open; an empty
  // name means there was none to report.
  const std::string capture_name = terminal::capture_state().open ? terminal::capture_state().name : "";
  const std::string capture_error = terminal::close_capture_unattended();
  if (!capture_error.empty()) {
    notes.push_back(capture_error);
  } else if (!capture_name.empty()) {
    notes.push_back("The capture was written to " + capture_name + ".");
  }
  serial::log_call_in_progress();
  directory::close_logon_file();
  return notes;
}

void out_of_memory() {
  // From here on windows open without saving what lies under them, so the box cannot fail too.
  screen::window_layer().out_of_memory_guard = true;
  terminal::flush_capture_on_exit(true);
  screen::ask(kOutOfMemory);
  serial::hang_up();
  end_program(kExitOutOfMemory);
}

// The layers' installers run first, so an assignment below wins where both set the same hook.
// reset_app_state unsets the two capture hooks filled at the end, so a reset has to come before
// this call, not after it.
void install_program_hooks(const ProgramScreen& screen) {
  screen::install_dialog_hooks();
  serial::install_line_hooks();
  commands::install_console_hooks();
  commands::install_command_table(command_table());
  core::Hooks& hooks = core::hooks();
  hooks.draw_status_line = draw_status_line;
  hooks.show_status_word = show_status_word;
  hooks.terminal_byte = transfer::zmodem_autostart_byte;
  hooks.run_command_line = [] { return commands::run_command_line(); };
  hooks.exit_program = exit_program;
  hooks.end_program = [](int code) { end_program(code); };
  hooks.out_of_memory = [] { out_of_memory(); };
  hooks.settings_applied = settings_applied;
  hooks.close_key_help = screen::close_key_help;
  hooks.redraw_screen = [] {
    check_screen_mode();
    draw_menu_bar();
    draw_status_line();
  };
  hooks.suspend_screen = screen.suspend;
  hooks.resume_screen = screen.resume;
  hooks.after_system_command = screen.after_system_command;
  app_state().sync_capture = terminal::sync_capture;
  app_state().close_capture = [] { terminal::flush_capture_on_exit(); };
}

}  // namespace quorin::app
