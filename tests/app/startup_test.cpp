/*
 * Runs start_up as a whole on the emulated PC and checks what it leaves behind: the status row,
 * the terminal window, the bytes sent to the modem and the directory state. The fixture first
 * writes a configuration and a phone directory into a temporary home, which the program finds
 * through the QUORIN environment variable. Every test queues one key to close the box about the
 * missing help file.
 */
#include "app/startup.h"

#include <cstdlib>
#include <fstream>

#include "app_fixture.h"
#include "core/config_file.h"
#include "directory/read_only_home.h"

namespace quorin::app::test {
namespace {

class StartUpTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    setenv("QUORIN", home.c_str(), 1);
    // A configuration and a phone directory, so that start-up asks nothing.
    const core::ConfigRecord record = core::default_config_record();
    // The record is written as its raw bytes. The stream is a temporary, so the file is flushed
    // and closed by the end of this statement, before anything reads it.
    std::ofstream((home / "QUORIN.CNF").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(&record), sizeof record);
    // Set only while the phone directory is created. The directory state and the home are cleared
    // again afterwards, so start_up has to find both for itself.
    core::config_file_state().home_directory = home.string() + "/";
    ASSERT_EQ(directory::create_directory("PHONE"), -1);
    directory::reset_directory_state();
    core::config_file_state().home_directory.clear();
  }
  void TearDown() override {
    // The environment belongs to the whole process and would otherwise carry this home into later
    // tests.
    unsetenv("QUORIN");
    AppTest::TearDown();
  }
  std::string sent() const { return std::string(drv.sent.begin(), drv.sent.end()); }
};

TEST_F(StartUpTest, EmptyCommandLineShowsTheBannerThenTheTerminal) {
  // Dismisses the missing help file's box, after the keys it discards on opening.
  keyboard.push_at(clock.monotonic_ns() + 1'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, letter('x')});
  start_up({});
  EXPECT_EQ(row(0), " File    Telephone   Utility   Settings   Help           | C N E P S | Off Line");
  EXPECT_NE(screen_text().find("*** Terminal Active ***"), std::string::npos) << screen_text();
  EXPECT_NE(screen_text().find("Press SCROLL LOCK (F12) for Windows"), std::string::npos);
  EXPECT_EQ(screen_text().find("VERSION 3.10"), std::string::npos) << "the banner is erased";
  EXPECT_EQ(vm.cursor_row(), 11);
  EXPECT_EQ(vm.cursor_col(), 0);
  EXPECT_EQ(app_state().current_menu, kMenuSettings);
  // The name had no closing separator, so a backslash was added, even after a path written with
  // slashes.
  EXPECT_EQ(core::config_file_state().home_directory, home.string() + "\\");
  // The modem reset at 300 bit/s, then the active rate and the set-up string.
  EXPECT_EQ(sent().rfind("ATZ\r", 0), 0u) << sent();
  EXPECT_NE(sent().find(core::config().modem_init[0] != 0 ? "AT" : ""), std::string::npos);
  EXPECT_EQ(drv.bit_rate, core::active_settings().bit_rate);
}

TEST_F(StartUpTest, ACallAlreadyUpSkipsTheModemReset) {
  // The carrier is up before start_up runs, so it is the driver's report that must hold back the
  // reset.
  drv.carrier = 0x80;
  keyboard.push_at(clock.monotonic_ns() + 1'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, letter('x')});
  start_up({});
  EXPECT_EQ(sent(), "") << "the modem is on line: no ATZ, no set-up string";
  EXPECT_NE(serial::line_state().carrier_state, 0);
  EXPECT_NE(row(0).find("CONNECT"), std::string::npos) << row(0);
  EXPECT_NE(screen_text().find("*** Terminal Active ***"), std::string::npos);
}

TEST_F(StartUpTest, AReadOnlyHomeStillStarts) {
  // Made after SetUp has written its files, as the folder takes no new ones from here on. It must
  // live until the end of the test.
  quorin::test::ReadOnlyHome read_only(home);
  if (!read_only.ready()) GTEST_SKIP() << "no read-only folder can be had here";
  keyboard.push_at(clock.monotonic_ns() + 1'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, letter('x')});
  EXPECT_NO_THROW(start_up({}));
  EXPECT_NE(screen_text().find("*** Terminal Active ***"), std::string::npos);
  // The phone directory is still opened under its name, but marked as read-only.
  EXPECT_TRUE(directory::directory_state().read_only);
  EXPECT_STREQ(directory::directory_state().name, "PHONE");
}

}  // namespace
}  // namespace quorin::app::test
