// The emulated PC for the dialog tests: a virtual clock, scripted keys, video memory and a
// speaker, with every state record of the screen layer and the flags it reads back at the start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/clock.h"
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
#include "support/key_script.h"
#include "support/test_world.h"

namespace quorin::screen::test {

// BIOS key words of the keys the tests press.
inline constexpr uint16_t kWordEnter = 0x1C0D;
inline constexpr uint16_t kWordEsc = 0x011B;
inline constexpr uint16_t kWordBackspace = 0x0E08;
inline constexpr uint16_t kWordAltX = 0x2D00;

using quorin::test::key_words;

class DialogTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    install_dialog_hooks();
  }

  // Typed ahead, all at once.
  void type(const std::string& script) {
    for (uint16_t w : key_words(script)) keyboard.push(w);
  }
  // Typed `ms` milliseconds from now, after whatever the program discards on entry.
  void type_later(const std::string& script, uint64_t ms = 1) {
    uint64_t at = clock.monotonic_ns() + ms * 1'000'000;
    for (uint16_t w : key_words(script))
      keyboard.push_at(at++, platform::KeyEvent{platform::KeyEvent::Kind::Word, w});
  }
  // Runs `inspect` when ALT-X is read, so a test can look at the screen in the middle of a dialog.
  void on_alt_x(std::function<void()> inspect) { core::hooks().exit_program = std::move(inspect); }

  std::vector<platform::Cell> snapshot() const { return {&vm.cells[0][0], &vm.cells[0][0] + 25 * 80}; }
  void fill_screen() {
    for (int r = 0; r < platform::kScreenRows; ++r)
      for (int c = 0; c < platform::kScreenCols; ++c)
        vm.cells[r][c] = platform::Cell{static_cast<uint8_t>('a' + (r * 7 + c) % 26), 0x07};
  }
  // Trailing blanks dropped.
  std::string row(int r, int col = 0, int length = 80) const {
    std::string t = vm.text_at(r, col, length);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
};

}  // namespace quorin::screen::test
