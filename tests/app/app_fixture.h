// The emulated PC for the main program's tests: a virtual clock, scripted keys, video memory, a
// fake driver, every state record reset, and the program's exits caught as exceptions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/status_line.h"
#include "commands/console.h"
#include "commands/help_index.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "directory/directory_file.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "terminal/emulation.h"
#include "terminal/terminal_loop.h"

namespace quorin::app::test {

// Thrown by the exit hook in place of ending the process, so that code after an exit call does not
// run, just as in the real program. Tests that expect an exit run it inside exit_code_of.
struct ProgramEnded {
  int code;
};

// A key word has the scan code in its high byte and the character in its low byte; the arrow keys
// and ALT-X have 0 there.
inline constexpr uint16_t kWordEsc = 0x011B;
inline constexpr uint16_t kWordLeft = 0x4B00;
inline constexpr uint16_t kWordRight = 0x4D00;
inline constexpr uint16_t kWordAltX = 0x2D00;
// All letters share scan code 0x10, so 'n' gives 0x106E. The cast keeps a negative char from
// spilling into the high byte.
inline uint16_t letter(char c) { return static_cast<uint16_t>(0x1000 | static_cast<uint8_t>(c)); }

class AppTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    install_program_hooks();
    app_state().exit = [](int code) { throw ProgramEnded{code}; };
    home = quorin::test::TempFolder("quorin-app-test");
  }
  void TearDown() override {
    PcWorld::TearDown();
  }

  // These keys are in the queue at once, so a dialog that discards typed-ahead keys would lose
  // them; push_at suits that case.
  void type(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) keyboard.push(w);
  }
  void type(const std::string& text) {
    for (char c : text) keyboard.push(letter(c));
  }
  // Trailing blanks dropped.
  std::string row(int r, int col = 0, int length = 80) const {
    std::string t = vm.text_at(r, col, length);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  std::string screen_text() const {
    std::string all;
    for (int r = 0; r < platform::kScreenRows; ++r) all += row(r) + "\n";
    return all;
  }
  // Runs `body`, giving the exit code it ended the program with, or -1 when it returned.
  template <class F>
  int exit_code_of(F body) {
    // Other exceptions pass through and fail the test. The codes used must differ from -1, which
    // stands for a normal return.
    try {
      body();
    } catch (const ProgramEnded& e) {
      return e.code;
    }
    return -1;
  }

  quorin::test::FakeDriver& drv = fake_line;
  quorin::test::TempFolder home;
};

}  // namespace quorin::app::test
