#include "commands/show_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "shell/config_record.h"
#include "shell/program_state.h"
#include "shell/ui_hooks.h"
#include "support/fake_driver.h"
#include "transfer/console.h"

namespace quorin::commands {
namespace {

constexpr char kMessage[] = "\r\nCan't open 50%OFF.TXT\r\n";

class ShowMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_pc(clock_, gate_);
    platform::pc().video = &video_;
    shell::reset_settings_state();
    shell::reset_program_state();
    shell::ui_hooks() = {};
    serial::reset_line_state();
    serial::reset_timers();
    serial::line_state().driver = &line_;
    screen::reset_window_layer();
    screen::reset_key_state();
    screen::reset_dialog_state();
    transfer::reset_console_state();
    screen::window_define(term_, 1, 24, 0, 79, nullptr);
    term_.margin_left = term_.margin_right = 0;
    ASSERT_NE(screen::window_open_plain(term_), 0);
    transfer::console_state().terminal_window = &term_;
    transfer::install_console_hooks();
    shell::ui_hooks().ask = [this](const char* text) {
      asked_.emplace_back(text);
      return 0;
    };
  }
  void TearDown() override {
    shell::ui_hooks() = {};
    transfer::reset_console_state();
    screen::reset_dialog_state();
    serial::reset_line_state();
    platform::pc().video = nullptr;
  }
  std::string sent() const { return std::string(line_.sent.begin(), line_.sent.end()); }

  platform::VirtualClock clock_{1000};
  platform::IdleGate gate_{clock_};
  platform::VideoMemory video_;
  test::FakeDriver line_;
  screen::Window term_;
  std::vector<std::string> asked_;
};

TEST_F(ShowMessageTest, RemoteModeWritesTheTextAsGivenToTheOutputDestinations) {
  shell::program_state().remote_active = true;
  shell::program_state().output_mask = shell::kChannelLocal | shell::kChannelRemote;
  screen::show_notice("Receiving block #   1");
  ASSERT_TRUE(screen::dialog_state().notice_open);

  shell::ui_hooks().show_message(kMessage);

  EXPECT_FALSE(screen::dialog_state().notice_open) << "the notice is closed first";
  EXPECT_EQ(sent(), kMessage);
  EXPECT_EQ(video_.row_text(2).substr(0, 22), "Can't open 50%OFF.TXT ");
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ShowMessageTest, RemoteModeFollowsTheOutputMask) {
  shell::program_state().remote_active = true;
  shell::program_state().output_mask = shell::kChannelRemote;
  show_message(kMessage);
  EXPECT_EQ(sent(), kMessage);
  EXPECT_EQ(video_.row_text(2).find_first_not_of(' '), std::string::npos);
}

TEST_F(ShowMessageTest, LocallyTheBoxGetsTheTextWithoutItsCarriageReturns) {
  show_message(kMessage);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "\nCan't open 50%OFF.TXT\n");
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(video_.row_text(2).find_first_not_of(' '), std::string::npos);
}

TEST_F(ShowMessageTest, LocallyWithTheRealBoxInACommandFileNothingWaits) {
  screen::install_dialog_hooks();
  shell::program_state().command_file_active = true;
  show_message(kMessage);  // no key is scripted: a wait would never end
  EXPECT_EQ(sent(), "");
  EXPECT_FALSE(screen::dialog_state().notice_open);
}

}  // namespace
}  // namespace quorin::commands
