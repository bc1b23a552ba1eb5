// The emulated PC for the transfer tests: a virtual clock, a terminal window, the console hooks,
// the fake line, message boxes and questions caught as text, and a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/console.h"
#include "commands/dispatcher.h"
#include "core/command_line.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "screen/window.h"
#include "serial/line.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer::test {

namespace fs = std::filesystem;

class TransferTest : public ::quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("quorin-transfer");
    ::quorin::test::define_terminal_window(term_);
    ASSERT_NE(screen::window_open_plain(term_), 0);
    commands::install_console_hooks();
    core::hooks().ask = [this](const char* text) {
      boxes_.emplace_back(text);
      return answer_yes_ ? -1 : 0;
    };
  }
  void TearDown() override {
    PcWorld::TearDown();
  }

  // The DOS path of a file in the test's folder.
  std::string dos(const std::string& name) const { return (folder_ / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& data) const {
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                          static_cast<std::streamsize>(data.size()));
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<uint8_t> pattern(size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> v(size);
    for (auto& b : v) {
      seed = seed * 1103515245 + 12345;
      b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
  }
  core::CommandStatus run(const std::string& line) {
    core::set_command(line.c_str());
    return commands::run_command_line();
  }
  // Bytes the program sent, and the notices it showed, as text.
  std::string screen_text() const {
    std::string all;
    for (int r = 0; r < 25; ++r) all += vm.row_text(r) + "\n";
    return all;
  }
  uint64_t ticks() { return clock.now().ticks; }

  quorin::test::TempFolder folder_;
  screen::Window term_;
  std::vector<std::string> boxes_;
  bool answer_yes_ = false;
};

}  // namespace quorin::transfer::test
