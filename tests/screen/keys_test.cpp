/*
 * Feeds scripted keys to the key readers and checks what comes back: a plain code from read_key,
 * or a code with its raw word from read_key_press. Keys queued by type() are consumed in order,
 * and an empty queue reads as kKeyNone. Single tests set hooks and global program state to watch
 * what a read does besides returning a key.
 */
#include "screen/keys.h"

#include "core/program_state.h"
#include "dialog_fixture.h"
#include "support/fake_driver.h"

namespace quorin::screen::test {
namespace {

using KeysTest = DialogTest;

TEST_F(KeysTest, KeyCodesAndTheRawWord) {
  type("a<up><f1><^H><bs>");
  EXPECT_EQ(read_key(), 'a');
  EXPECT_EQ(read_key(), kKeyUp);
  EXPECT_EQ(read_key(), -0x3B);
  // Ctrl-H and Backspace both give code 8; the raw word tells them apart, 0x2308 against
  // kRawBackspace.
  const KeyPress ctrl_h = read_key_press();
  EXPECT_EQ(ctrl_h.code, 8);
  EXPECT_EQ(ctrl_h.bios, 0x2308);
  const KeyPress backspace = read_key_press();
  EXPECT_EQ(backspace.code, 8);
  EXPECT_EQ(backspace.bios, kRawBackspace);
  const KeyPress none = read_key_press();
  EXPECT_EQ(none.code, kKeyNone);
  EXPECT_EQ(none.bios, 0);
  keyboard.press_scroll_lock();
  const KeyPress scroll_lock = read_key_press();
  EXPECT_EQ(scroll_lock.code, kKeyScrollLock);
  EXPECT_EQ(scroll_lock.bios, 0);
}

TEST_F(KeysTest, ScrollLockIsReportedOnceAndSwitchedOff) {
  keyboard.press_scroll_lock();
  EXPECT_EQ(read_key(), kKeyScrollLock);
  EXPECT_EQ(keyboard.shift_flags() & platform::kFlagScrollLock, 0);
  EXPECT_EQ(read_key(), kKeyNone);
}

TEST_F(KeysTest, AltXRunsTheExitAndTheReaderCarriesOnWhenItReturns) {
  int exits = 0;
  on_alt_x([&] { ++exits; });
  type("<altx>q");
  EXPECT_EQ(read_key(), 'q');
  EXPECT_EQ(exits, 1);
  type("<altx>");
  EXPECT_EQ(read_key(), kKeyNone);
  EXPECT_EQ(exits, 2);
}

TEST_F(KeysTest, GetKeyWaitsForAKey) {
  type_later("z", 500);
  EXPECT_EQ(get_key(), 'z');
  EXPECT_GE(clock.monotonic_ns(), 500'000'000u);
}

TEST_F(KeysTest, WaitAnyKeyUnattendedIsEnterAfterTenUnits) {
  for (bool remote : {false, true}) {
    // Exactly one flag is set in each pass, so each has to bring the automatic Enter by itself.
    core::program_state().command_file_active = !remote;
    core::program_state().remote_active = remote;
    const uint32_t start = clock.now().ticks;
    const KeyPress key = wait_any_key_press();
    EXPECT_EQ(key.code, kKeyEnter);
    EXPECT_EQ(key.bios, kRawEnter);
    EXPECT_GE(clock.now().ticks - start, 21u);
  }
}

TEST_F(KeysTest, EveryPollWatchesTheCarrier) {
  quorin::test::FakeDriver line;
  core::program_state().driver = &line;
  int redraws = 0;
  core::hooks().draw_status_line = [&] { ++redraws; };
  line.carrier_at(1, 0);
  EXPECT_EQ(read_key(), kKeyNone);
  EXPECT_NE(serial::line_state().carrier_state, 0);
  EXPECT_EQ(redraws, 1);
  // line is a local, so the global pointer to it must be cleared before it goes out of scope.
  core::program_state().driver = nullptr;
}

}  // namespace
}  // namespace quorin::screen::test
