/*
 * Sets up and takes down the emulated PC that the layer tests run on. Set-up puts the layers'
 * records back first, then points the global PC record at the fixture's own video memory, keyboard
 * and speaker, and the program state at its fake line. Those are plain pointers to fixture
 * members, so tear-down takes the devices out again before the members end. A test that plays a
 * remote caller switches to that role after set-up, on top of the fresh state.
 */
#include "support/test_world.h"

#include "app/app_state.h"
#include "app/command_table.h"
#include "commands/console.h"
#include "commands/dispatcher.h"
#include "commands/help_index.h"
#include "commands/program_files.h"
#include "commands/settings_menu.h"
#include "commands/system_command.h"
#include "core/command_line.h"
#include "core/command_words.h"
#include "core/config_file.h"
#include "core/own_settings.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "core/text_match.h"
#include "directory/dialer.h"
#include "remote/host_state.h"
#include "scripts/script_state.h"
#include "transfer/transfer_state.h"
#include "transfer/zmodem_autostart.h"
#include "transfer/zmodem_line.h"
#include "directory/directory_file.h"
#include "platform/pc.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "security/login.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "terminal/ansi_keys.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
#include "terminal/recording.h"
#include "terminal/terminal_loop.h"

namespace quorin::test {

void reset_all_state() {
  core::reset_settings_state();
  core::reset_program_state();
  core::reset_config_file_state();
  core::reset_own_settings_state();
  core::reset_hooks();
  core::reset_received_history();
  core::set_command("");
  serial::reset_line_state();
  serial::reset_timers();
  screen::reset_window_layer();
  screen::reset_key_state();
  screen::reset_dialog_state();
  terminal::reset_terminal_state();
  terminal::reset_emulation();
  terminal::reset_host_charset();
  terminal::reset_key_send_state();
  terminal::reset_capture();
  terminal::reset_recording();
  commands::reset_dispatcher_state();
  // The table belongs to the app layer and is handed over after the dispatcher's own reset, so
  // that the reset cannot drop it.
  commands::install_command_table(app::command_table());
  commands::reset_console_state();
  commands::reset_system_command_state();
  commands::reset_program_files();
  commands::reset_help_index();
  commands::reset_settings_menu_state();
  directory::reset_directory_state();
  directory::reset_dialer_state();
  scripts::reset_script_state();
  security::reset_security_state();
  remote::reset_host_state();
  transfer::reset_transfer_state();
  transfer::reset_autostart_state();
  transfer::zmodem::reset_line_run();
  app::reset_app_state();
}

void define_terminal_window(screen::Window& w) {
  // Video row 0 stays outside the window, so window row 1 is video row 1, while column 1 is video
  // column 0.
  screen::window_define(w, 1, 24, 0, 79, &screen::box_none);
  w.margin_left = w.margin_right = 0;
  screen::register_terminal_window(&w);
}

void PcWorld::SetUp() {
  // Comes first: a reset after the lines below could undo what they install.
  reset_all_state();
  platform::install_pc(clock, gate);
  platform::pc().video = &vm;
  platform::pc().keyboard = &keyboard;
  platform::pc().speaker = &speaker;
  core::program_state().driver = &fake_line;
  // The key reader runs the carrier watch on every poll, as in the program.
  serial::install_line_hooks();
}

void PcWorld::TearDown() {
  // The reset runs while the devices are still attached; only then are their pointers dropped.
  reset_all_state();
  platform::pc().keyboard = nullptr;
  platform::pc().video = nullptr;
  platform::pc().speaker = nullptr;
}

void PcWorld::become_remote_caller(uint8_t level) {
  // The carrier is raised in the driver and in the line's own record, so that the two agree when
  // the carrier is next looked at.
  fake_line.carrier = 1;
  serial::line_state().carrier_state = 1;
  core::ProgramState& ps = core::program_state();
  ps.remote_active = true;
  ps.security_level = level;
  ps.output_mask = ps.input_mask = core::kChannelLocal | core::kChannelRemote;
}

}  // namespace quorin::test
