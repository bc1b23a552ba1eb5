#include "commands/system_command.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "commands/show_message.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "driver/driver.h"
#include "platform/ascii.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "terminal/terminal_loop.h"

namespace quorin::commands {

namespace {

constexpr const char* kCannotRun = "\r\nERROR:Cannot run system program.\r\n(COMSPEC path is %s.)";
constexpr int kBottomRow = 24;
using platform::ascii::kLf;

SystemCommandState g_state;

driver::Driver* line_driver() { return core::program_state().driver; }

void prepare() {
  driver::Driver* drv = line_driver();
  if (drv != nullptr) {
    if (core::program_state().remote_active) drv->remote_shell_mode(true);
    drv->call_clock(driver::kChildStarts);
  }
  platform::Pc& pc = platform::pc();
  if (pc.video != nullptr) pc.video->set_cursor(kBottomRow, 0);
  // Keys typed ahead belong to the screen being left, not to the program.
  if (pc.keyboard != nullptr) {
    while (pc.keyboard->state().pop()) {
    }
    pc.keyboard->take_break();
  }
  screen::close_notice();
}

void restore() {
  driver::Driver* drv = line_driver();
  if (drv != nullptr) drv->call_clock(driver::kChildEnded);
  if (g_state.redraw_screen) g_state.redraw_screen();
  if (core::program_state().remote_active) {
    if (drv != nullptr) drv->remote_shell_mode(false);
  } else {
    core::apply_settings();
  }
  screen::window_putc(kLf, terminal::terminal_window());
}

void report_not_started(const platform::CommandResult& result) {
  terminal::clear_terminal();
  const std::string shown = result.interpreter.empty() ? "not set" : result.interpreter;
  char text[160];
  std::snprintf(text, sizeof text, kCannotRun, shown.c_str());
  show_message(text);
}

platform::CommandResult run(const char* text, const std::string& directory, bool pause_after) {
  platform::CommandOptions options;
  options.working_directory = directory;
  options.hooks = g_state.terminal_hooks;
  const core::ProgramState& ps = core::program_state();
  if (pause_after && g_state.after_command && !ps.remote_active && !ps.command_file_active) {
    options.hooks.resume = [resume = options.hooks.resume] {
      g_state.after_command();
      if (resume) resume();
    };
  }
  return platform::run_command(text, options);
}

}  // namespace

SystemCommandState& system_command_state() { return g_state; }
void reset_system_command_state() { g_state = SystemCommandState{}; }

core::CommandStatus run_system_command(const char* text) {
  prepare();
  const platform::CommandResult result = run(text, "", true);
  if (!result.started) report_not_started(result);
  restore();
  return result.started ? core::kStatusDone : core::kStatusFailed;
}

bool run_in_home_directory(const char* program) {
  prepare();
  const std::string& home = core::config_file_state().home_directory;
  const platform::CommandResult result = run(program, home, false);
  if (!result.started) report_not_started(result);
  restore();
  return result.started;
}

core::CommandStatus sys_command() {
  const char* space = std::strchr(core::command_line, ' ');
  if (space == nullptr) return core::kStatusDone;
  char text[core::kCommandLineSize];
  std::snprintf(text, sizeof text, "%s", space + 1);
  return run_system_command(text);
}

}  // namespace quorin::commands
