// The emulated PC for the command-file tests: the command world of the dispatcher tests, with
// helpers to type keys at virtual moments and to count clock ticks.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/command_fixture.h"
#include "platform/key_decoder.h"
#include "scripts/script_state.h"
#include "support/temp_folder.h"

namespace quorin::scripts {

class ScriptTest : public commands::CommandTest {
 protected:
  // Every test runs in a folder of its own, the current directory while it runs.
  void SetUp() override {
    CommandTest::SetUp();
    folder_ = quorin::test::TempFolder("quorin-scripts");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    CommandTest::TearDown();
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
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
  quorin::test::TempFolder folder_;
  std::filesystem::path previous_;
};

}  // namespace quorin::scripts
