/*
 * Checks that a message goes to a place chosen by mode: with remote_active set the text reaches
 * the channels named in output_mask unchanged, otherwise it goes to the ask hook as a box. The
 * fixture opens a terminal window and records the asked texts, so the tests can compare three
 * outputs: bytes on the line, screen rows and asked_.
 */
#include "commands/show_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/console.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/test_world.h"

namespace quorin::commands {
namespace {

// The percent sign would show up any use of the text as a printf format. The carriage returns tell
// the two paths apart, since the line gets them and the box does not.
constexpr char kMessage[] = "\r\nCan't open 50%OFF.TXT\r\n";

class ShowMessageTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    test::define_terminal_window(term_);
    ASSERT_NE(screen::window_open_plain(term_), 0);
    install_console_hooks();
    // Assigned after install_console_hooks, so this recorder is in force whatever that call sets.
    core::hooks().ask = [this](const char* text) {
      asked_.emplace_back(text);
      return 0;
    };
  }
  std::string sent() const { return std::string(line_.sent.begin(), line_.sent.end()); }
  platform::VideoMemory& video_ = vm;
  test::FakeDriver& line_ = fake_line;
  screen::Window term_;
  std::vector<std::string> asked_;
};

TEST_F(ShowMessageTest, RemoteModeWritesTheTextAsGivenToTheOutputDestinations) {
  core::program_state().remote_active = true;
  core::program_state().output_mask = core::kChannelLocal | core::kChannelRemote;
  screen::show_notice("Receiving block #   1");
  ASSERT_TRUE(screen::dialog_state().notice_open);

  core::hooks().show_message(kMessage);

  EXPECT_FALSE(screen::dialog_state().notice_open) << "the notice is closed first";
  EXPECT_EQ(sent(), kMessage);
  // The text is 21 characters long; the 22nd cell must be blank, so the closing carriage return
  // and line feed leave no visible mark.
  EXPECT_EQ(video_.row_text(2).substr(0, 22), "Can't open 50%OFF.TXT ");
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ShowMessageTest, RemoteModeFollowsTheOutputMask) {
  core::program_state().remote_active = true;
  core::program_state().output_mask = core::kChannelRemote;
  show_message(kMessage);
  EXPECT_EQ(sent(), kMessage);
  // Finding no character other than a space means the row is blank: without kChannelLocal in the
  // mask nothing is drawn.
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
  core::program_state().command_file_active = true;
  show_message(kMessage);  // no key is scripted: a wait would never end
  EXPECT_EQ(sent(), "");
  EXPECT_FALSE(screen::dialog_state().notice_open);
}

}  // namespace
}  // namespace quorin::commands
