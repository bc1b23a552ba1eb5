// The emulated PC for the command tests: a virtual clock, video memory with a terminal window,
// scripted keys, a fake line, the console hooks, and message boxes caught as text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "commands/console.h"
#include "commands/dispatcher.h"
#include "commands/system_command.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/test_world.h"
#include "terminal/terminal_loop.h"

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

class CommandTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    core::hooks().redraw_screen = [this] { ++programs_run_; };
    test::define_terminal_window(term_);
    ASSERT_NE(screen::window_open_plain(term_), 0);
    install_console_hooks();
    core::hooks().ask = [this](const char* text) {
      boxes_.emplace_back(text);
      return 0;
    };
    core::hooks().show_cant_open = [this](const char* what) {
      boxes_.push_back(std::string("\nERROR: Can't open:\n") + what);
    };
  }

  core::CommandStatus run(const char* line) {
    core::set_command(line);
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
  platform::VideoMemory& video_ = vm;
  platform::ScriptedKeyboard& keyboard_ = keyboard;
  test::FakeDriver& line_ = fake_line;
  screen::Window term_;
  std::vector<std::string> boxes_;
  int programs_run_ = 0;
};

}  // namespace quorin::commands
