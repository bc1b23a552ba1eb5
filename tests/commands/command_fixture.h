// The emulated PC for the command tests: a virtual clock, video memory with a terminal window,
// scripted keys, a fake line, the console hooks, and message boxes caught as text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/system_command.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/command_line.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "shell/config_file.h"
#include "shell/config_record.h"
#include "shell/program_state.h"
#include "shell/ui_hooks.h"
#include "support/fake_driver.h"
#include "terminal/terminal_loop.h"
#include "transfer/console.h"

namespace quorin::commands {

// The environment variable that names the command interpreter, set for one test and put back.
class Interpreter {
 public:
  explicit Interpreter(const char* value) {
    if (const char* old = getenv("COMSPEC")) old_ = old;
    setenv("COMSPEC", value, 1);
  }
  ~Interpreter() {
    if (old_.empty()) {
      unsetenv("COMSPEC");
    } else {
      setenv("COMSPEC", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_pc(clock_, gate_);
    platform::pc().video = &video_;
    platform::pc().keyboard = &keyboard_;
    shell::reset_settings_state();
    shell::reset_program_state();
    shell::reset_config_file_state();
    shell::ui_hooks() = {};
    serial::reset_line_state();
    serial::reset_timers();
    serial::line_state().driver = &line_;
    screen::reset_window_layer();
    screen::reset_key_state();
    screen::reset_dialog_state();
    terminal::reset_terminal_state();
    transfer::reset_console_state();
    reset_system_command_state();
    system_command_state().redraw_screen = [this] { ++programs_run_; };
    screen::window_define(term_, 1, 24, 0, 79, nullptr);
    term_.margin_left = term_.margin_right = 0;
    ASSERT_NE(screen::window_open_plain(term_), 0);
    transfer::console_state().terminal_window = &term_;
    terminal::terminal_state().window = &term_;
    transfer::install_console_hooks();
    shell::ui_hooks().ask = [this](const char* text) {
      boxes_.emplace_back(text);
      return 0;
    };
    shell::ui_hooks().show_cant_open = [this](const char* what) {
      boxes_.push_back(std::string("\nERROR: Can't open:\n") + what);
    };
  }
  void TearDown() override {
    shell::ui_hooks() = {};
    reset_system_command_state();
    transfer::reset_console_state();
    terminal::reset_terminal_state();
    screen::reset_dialog_state();
    serial::reset_line_state();
    platform::pc().video = nullptr;
    platform::pc().keyboard = nullptr;
    screen::command_line[0] = '\0';
  }

  CommandStatus run(const char* line) {
    screen::set_command(line);
    return run_command_line();
  }
  std::string sent() const { return std::string(line_.sent.begin(), line_.sent.end()); }
  // What the terminal window shows, rows joined by "|", trailing blanks dropped.
  std::string window_text() const {
    std::string all;
    for (int r = 1; r <= 24; ++r) {
      std::string t = video_.row_text(r);
      t.erase(t.find_last_not_of(' ') + 1);
      if (!t.empty()) all += (all.empty() ? "" : "|") + t;
    }
    return all;
  }

  platform::VirtualClock clock_{1000};
  platform::IdleGate gate_{clock_};
  platform::VideoMemory video_;
  platform::ScriptedKeyboard keyboard_{&gate_};
  test::FakeDriver line_;
  screen::Window term_;
  std::vector<std::string> boxes_;
  int programs_run_ = 0;
};

}  // namespace quorin::commands
