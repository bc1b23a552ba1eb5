#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.h"
#include "core/config_file.h"
#include "transfer/transfer_line.h"

namespace quorin::app::test {
namespace {

using ProgramHooksTest = AppTest;

TEST_F(ProgramHooksTest, TheProgramsInstallerLeavesNoHookOfTheRecordUnset) {
  core::reset_hooks();
  install_program_hooks({.suspend = [] {}, .resume = [] {}, .after_system_command = [] {}});
  EXPECT_EQ(core::unset_hooks(), std::vector<std::string_view>{});
}

TEST_F(ProgramHooksTest, ApplyingTheSettingsChecksThePrinterAndEndsTheTransferLinesSavedSettings) {
  std::vector<std::string> asked;
  core::hooks().ask = [&](const char* text) {
    asked.emplace_back(text);
    return 0;
  };
  core::CommSettings& settings = core::active_settings();
  settings.word_length = 2;  // 7 bits
  settings.parity = 1;       // even
  transfer::enter_transfer_line();
  EXPECT_EQ(drv.word_length, 3);
  EXPECT_EQ(drv.parity, 4);

  // The session's settings change while the line is in transfer mode, and reach the line.
  settings.word_length = 1;
  settings.parity = 2;
  core::apply_settings();
  EXPECT_EQ(drv.word_length, 1);
  transfer::leave_transfer_line();
  EXPECT_EQ(drv.word_length, 1) << "the settings saved on entering are not put back over the new ones";
  EXPECT_EQ(drv.parity, 2);
  transfer::enter_transfer_line();
  EXPECT_EQ(drv.word_length, 3) << "the next transfer sets its own line again";
  transfer::leave_transfer_line();
  EXPECT_EQ(drv.word_length, 1);

  // Without a driver no printer is ready: apply_settings turns the printer off and says so.
  settings.printer = 1;
  core::program_state().driver = nullptr;
  core::apply_settings();
  EXPECT_EQ(settings.printer, 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"\nPrinter Not Ready"}));
  core::program_state().driver = &drv;
}

}  // namespace
}  // namespace quorin::app::test
