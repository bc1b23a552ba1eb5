// The terminal's world for the capture, printer, filter and ALT-key tests: a virtual clock,
// scripted keys, a fake line, video memory read back, the dialogs' messages recorded instead of
// waiting for a key, and a private current folder for the files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/console.h"
#include "core/command_line.h"
#include "core/command_words.h"
#include "core/config_file.h"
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
#include "support/fake_driver.h"
#include "support/key_script.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/terminal_loop.h"

namespace quorin::terminal {

class TerminalFixture : public quorin::test::PcWorld {
 public:
  void SetUp() override {
    PcWorld::SetUp();
    line_ = test::FakeDriver();
    core::program_state().driver = &line();
    asked_.clear();
    status_draws_ = 0;
    vm_.clear();
    keyboard_.state().reset();
    screen::install_dialog_hooks();
    // The capture's messages go through the console's show_message, as in the program.
    commands::install_console_hooks();
    // Messages are recorded, and every question is answered no without waiting for a key.
    core::hooks().ask = [this](const char* text) {
      asked_.emplace_back(text);
      return 0;
    };
    core::hooks().show_cant_open = [this](const char* what) { asked_.push_back(std::string("Can't open: ") + what); };
    core::hooks().draw_status_line = [this] { ++status_draws_; };
    test::define_terminal_window(window_);
    vm_.set_cursor(kTopRow, 0);

    // SetUp may run again inside a test (one round per table row): it starts from the folder
    // the test began in.
    if (previous_.empty()) previous_ = std::filesystem::current_path();
    std::filesystem::current_path(previous_);
    folder_ = quorin::test::TempFolder("quorin-terminal");
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    PcWorld::TearDown();
    std::filesystem::current_path(previous_);
  }

  virtual test::FakeDriver& line() { return line_; }

  void type(const std::string& script) {
    for (uint16_t w : test::key_words(script)) keyboard_.push(w);
  }
  // Typed `ms` milliseconds from now.
  void type_later(const std::string& script, uint64_t ms) {
    uint64_t at = clock_.monotonic_ns() + ms * 1'000'000;
    for (uint16_t w : test::key_words(script))
      keyboard_.push_at(at++, platform::KeyEvent{platform::KeyEvent::Kind::Word, w});
  }
  void scroll_lock_later(uint64_t ms) {
    keyboard_.push_at(clock_.monotonic_ns() + ms * 1'000'000, platform::KeyEvent{platform::KeyEvent::Kind::ScrollLock, 0});
  }
  // Arrives `ticks` clock ticks from now.
  void arrive(const std::string& bytes, uint64_t ticks = 0) {
    line().arrive(std::vector<uint8_t>(bytes.begin(), bytes.end()), ticks);
  }
  void feed(const std::string& bytes) {
    for (char c : bytes) display_char(static_cast<uint8_t>(c));
  }
  std::string sent() { return std::string(line().sent.begin(), line().sent.end()); }
  std::string row(int r) const {
    std::string t = vm_.row_bytes(r);
    const size_t end = t.find_last_not_of(' ');
    return end == std::string::npos ? "" : t.substr(0, end + 1);
  }
  static std::string file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  // The words a command handler is given (given_words()); word 0 is the command name.
  void words(std::vector<std::string> w) {
    word_text_ = std::move(w);
    given_ = core::CommandWords{};
    given_.count = static_cast<uint16_t>(word_text_.size());
    for (size_t i = 0; i < word_text_.size(); ++i) given_.words[i] = word_text_[i].data();
  }
  const core::CommandWords& given_words() const { return given_; }

  platform::VirtualClock& clock_ = clock;
  platform::ScriptedKeyboard& keyboard_ = keyboard;
  platform::VideoMemory& vm_ = vm;
  platform::Speaker& speaker_ = speaker;
  test::FakeDriver& line_ = fake_line;
  screen::Window window_;
  std::vector<std::string> asked_;
  std::vector<std::string> word_text_;
  core::CommandWords given_;
  int status_draws_ = 0;
  quorin::test::TempFolder folder_;
  std::filesystem::path previous_;
};

}  // namespace quorin::terminal
