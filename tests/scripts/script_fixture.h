// The emulated PC for the command-file tests: the command world of the dispatcher tests, with
// helpers to type keys at virtual moments and to count clock ticks.
#pragma once

#include <string>

#include "commands/command_fixture.h"
#include "platform/key_decoder.h"
#include "scripts/script_state.h"

namespace quorin::scripts {

class ScriptTest : public commands::CommandTest {
 protected:
  uint64_t ticks_now() {
    const platform::TickTime t = clock.now();
    return static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks;
  }
  // A key word typed `ticks` from now.
  void type_at(uint64_t ticks, uint16_t word) {
    keyboard.push_at(clock.ns_at(tick_time(ticks_now() + ticks)),
                     platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
  }
  void break_at(uint64_t ticks) {
    keyboard.push_at(clock.ns_at(tick_time(ticks_now() + ticks)), platform::KeyEvent{platform::KeyEvent::Kind::Break, 0});
  }
  void arrive(const std::string& text, uint64_t after_ticks) {
    line_.arrive(std::vector<uint8_t>(text.begin(), text.end()), after_ticks);
  }
  static platform::TickTime tick_time(uint64_t total) {
    return {static_cast<uint32_t>(total / platform::kTicksPerDay), static_cast<uint32_t>(total % platform::kTicksPerDay)};
  }
  static constexpr uint16_t kEscWord = 0x011B;
};

}  // namespace quorin::scripts
