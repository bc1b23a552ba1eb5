// The one test world of the program's layers: the emulated PC (a virtual clock with its idle gate,
// scripted keys, video memory, a silent speaker), a fake line as the resident driver, and every
// state record of every layer at its start value before and after each test, so that no test
// depends on what ran before it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "screen/window.h"
#include "support/fake_driver.h"

namespace quorin::test {

// Every record back to its start value, the hook record empty, the command table handed to the
// dispatcher again.
void reset_all_state();

// `w` as the program's terminal window: rows 1-24, no border or margins, registered with the
// window layer (not opened).
void define_terminal_window(screen::Window& w);

class PcWorld : public ::testing::Test {
 protected:
  explicit PcWorld(uint32_t start_ticks = 0) : clock(start_ticks) {}

  // Installs the PC with the fake line as its driver, after reset_all_state.
  void SetUp() override;
  // reset_all_state, and the PC's devices taken away.
  void TearDown() override;
  // The program serving a remote caller of `level` on the fake line, the carrier up and both
  // channels in use.
  void become_remote_caller(uint8_t level);

  platform::VirtualClock clock;
  platform::IdleGate gate{clock};
  platform::ScriptedKeyboard keyboard{&gate};
  platform::VideoMemory vm;
  platform::Speaker speaker{clock, [] {}};
  FakeDriver fake_line;
};

}  // namespace quorin::test
