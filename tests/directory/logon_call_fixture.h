// The world of a call being logged on: a virtual clock, a fake line with its carrier up and a
// scripted remote system, scripted keys, video memory read back, a speaker that counts its tones,
// the dialer's dialog window open, and a private home folder for the directory files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "core/text_match.h"
#include "directory/directory_file.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/key_script.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::directory {

// The two tones of a failed call.
inline constexpr uint64_t kFailureTuneBells = 2;

// SetUp() can run again for each round of a table: it builds a fresh World, points platform::pc()
// at it and empties the logs and the script. A test queues keys and remote replies against the
// virtual clock, runs the code under test, then reads the outcome from sent(), the screen helpers
// and asked_.
class LogonCallTest : public ::testing::Test {
 protected:
  // Everything a round of a table starts afresh.
  struct World {
    // The order of these members matters: the gate and the speaker are built from the clock, and
    // the keyboard from the gate, so each must come after what it is given.
    platform::VirtualClock clock{1000};
    platform::IdleGate gate{clock};
    platform::ScriptedKeyboard keyboard{&gate};
    platform::VideoMemory vm;
    platform::Speaker speaker{clock, [] {}};
    test::FakeDriver line;
  };

  void SetUp() override {
    // A World left from an earlier round is destroyed here, so the platform::pc() pointers have to
    // be set again before anything uses them.
    world_ = std::make_unique<World>();
    platform::install_pc(clock_(), world_->gate);
    platform::pc().video = &world_->vm;
    platform::pc().keyboard = &world_->keyboard;
    platform::pc().speaker = &world_->speaker;
    status_words_.clear();
    asked_.clear();
    sent_at_.clear();
    script_.clear();
    next_step_ = 0;
    test::reset_all_state();
    serial::install_line_hooks();
    screen::install_dialog_hooks();
    core::hooks().show_status_word = [this](int word) { status_words_.push_back(word); };
    core::hooks().ask = [this](const char* text) {
      asked_.emplace_back(text);
      return 0;
    };
    // Goes to the same list as the ask hook; the prefix lets a test tell a file error from a
    // question.
    core::hooks().show_cant_open = [this](const char* what) { asked_.push_back(std::string("Can't open: ") + what); };

    core::active_settings().bell = 1;
    core::active_settings().local_echo = 0;
    core::program_state().driver = &line_();
    // Both the fake line and the program's own record of the carrier are set, so that they agree
    // the call is up from the start.
    line_().carrier = 1;
    serial::line_state().carrier_state = 1;
    line_().responder = [this](test::FakeDriver&, uint8_t byte) { on_sent(byte); };

    screen::Window& w = screen::dialog_state().dialog_window;
    screen::window_define(w, 2, 20, 0, 79, &screen::box_double);
    screen::window_open(w);

    home_ = quorin::test::TempFolder("quorin-logon");
    core::config_file_state().home_directory = home_.string() + "/";
  }
  void TearDown() override {
    // The World is still alive during the reset; it goes only with the fixture, after the pointers
    // to its devices have been cleared.
    test::reset_all_state();
    platform::pc().keyboard = nullptr;
    platform::pc().video = nullptr;
    platform::pc().speaker = nullptr;
  }

  platform::VirtualClock& clock_() { return world_->clock; }
  platform::IdleGate& gate_() { return world_->gate; }
  platform::ScriptedKeyboard& keyboard_() { return world_->keyboard; }
  platform::Speaker& speaker_() { return world_->speaker; }
  test::FakeDriver& line_() { return world_->line; }
  const platform::VideoMemory& vm_() const { return world_->vm; }

  uint64_t now_ticks() {
    const platform::TickTime t = clock_().now();
    // Counting the days in keeps differences right across midnight, when the ticks of the day
    // start again.
    return static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks;
  }

  // The remote system: `text` arrives `after_ticks` from now, one character per tick.
  void remote_sends(const std::string& text, uint64_t after_ticks = 1) {
    line_().arrive({text.begin(), text.end()}, after_ticks, false);
  }
  // Once what the program sent ends with `sent`, the remote system sends `reply`.
  void remote_answers(const std::string& sent, const std::string& reply, uint64_t after_ticks = 2) {
    // Steps are used strictly in the order queued: one whose text has been sent still waits for
    // those ahead of it.
    script_.push_back({sent, reply, after_ticks});
  }
  // Keys typed `after_ticks` from now, one a tick: key_script names, and <altf> and <alta>.
  void type_at(const std::string& keys, uint64_t after_ticks) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i < keys.size();) {
      // Splits off the two names handled here. In "john<enter><alta>" the find gives 11,
      // key_words() gets "john<enter>", and the letter at 11 + 4 picks the word. With neither name
      // left, alt is npos and substr() takes the whole rest.
      const size_t alt = std::min(keys.find("<altf>", i), keys.find("<alta>", i));
      const std::vector<uint16_t> plain = test::key_words(keys.substr(i, alt - i));
      words.insert(words.end(), plain.begin(), plain.end());
      if (alt == std::string::npos) break;
      words.push_back(keys[alt + 4] == 'f' ? kWordAltF : kWordAltA);
      i = alt + 6;
    }
    const platform::TickTime now = clock_().now();
    for (uint16_t word : words) {
      // The delay grows by one per key, so of a list queued for tick 20 the third key comes at 22.
      const platform::TickTime at{now.day, static_cast<uint32_t>(now.ticks + after_ticks++)};
      keyboard_().push_at(clock_().ns_at(at), platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
    }
  }

  std::string sent() const { return {world_->line.sent.begin(), world_->line.sent.end()}; }
  std::string notice() const {
    const std::string t = trimmed(vm_().text_at(24, 0, 80));
    // A blank row trims to "", where the search returns npos; min() turns that into 0, and the
    // result is "".
    return t.substr(std::min(t.size(), t.find_first_not_of(' ')));
  }
  std::string screen_text() const {
    std::string all;
    for (int r = 0; r < platform::kScreenRows; ++r) all += vm_().text_at(r, 0, 80) + "\n";
    return all;
  }
  std::string dialog_text() const {
    std::string all;
    // Stays inside the border of the window SetUp() opens. Rows are joined with no separator and
    // without their trailing blanks, so search for text that lies within one row.
    for (int r = 3; r < 20; ++r) all += trimmed(vm_().text_at(r, 1, 78));
    return all;
  }
  static std::string trimmed(const std::string& t) { return t.substr(0, t.find_last_not_of(' ') + 1); }

  static constexpr uint16_t kWordAltF = 0x2100;
  static constexpr uint16_t kWordAltA = 0x1E00;

  std::unique_ptr<World> world_;
  std::vector<int> status_words_;
  std::vector<std::string> asked_;
  std::vector<uint64_t> sent_at_;  // the tick at which each byte was sent
  quorin::test::TempFolder home_;

 private:
  struct Step {
    std::string sent;
    std::string reply;
    uint64_t after_ticks;
  };
  void on_sent(uint8_t) {
    sent_at_.push_back(now_ticks());
    const std::string so_far = sent();
    // Only the next step is compared, and only with the end of all that was sent, so one byte
    // releases at most one reply. Identical steps therefore answer successive identical lines, one
    // each.
    if (next_step_ < script_.size() && so_far.ends_with(script_[next_step_].sent)) {
      const Step& s = script_[next_step_++];
      remote_sends(s.reply, s.after_ticks);
    }
  }
  std::vector<Step> script_;
  size_t next_step_ = 0;
};

}  // namespace quorin::directory
