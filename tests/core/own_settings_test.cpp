/*
 * Checks how the key = value settings in QUORIN.INI are parsed, read with a type and saved.
 * Parsing is tested on a string alone; the other tests go through a temporary home folder, where
 * read_own_settings() loads the shared state that the typed reads and setters then work on. A test
 * must therefore write its file before that call, and save_own_settings() must follow the setters
 * for their values to reach the disk.
 */
#include "core/own_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config_file.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::core {
namespace {

namespace fs = std::filesystem;

TEST(OwnSettingsParse, ReadsKeysCaseBlindKeepsTheLastAndReportsWhatIsNoSetting) {
  const OwnSettingsState state = parse_own_settings(
      "# comment\n; another\n\nTerminal.Charset = UTF-8\r\nremote.callers_folder=  my callers \n"
      "no equals sign\nbad key! = 1\nterminal.charset = cp437\nempty =\n");
  // Eight lines carry text, but two are comments, two are bad and the second terminal.charset
  // replaces the first in its old position, which leaves three entries.
  ASSERT_EQ(state.entries.size(), 3u);
  EXPECT_EQ(state.entries[0].key, "terminal.charset");
  EXPECT_EQ(state.entries[0].value, "cp437");
  EXPECT_EQ(state.entries[1].value, "my callers");
  EXPECT_EQ(state.entries[2].key, "empty");
  // A key with nothing after the equals sign is a valid setting with an empty value, not a bad
  // line.
  EXPECT_EQ(state.entries[2].value, "");
  EXPECT_EQ(state.bad_lines, (std::vector<std::string>{"no equals sign", "bad key! = 1"}));
}

class OwnSettingsFile : public test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("own-settings");
    home = folder_.string();
    config_file_state().home_directory = home + "/";
  }
  void TearDown() override {
    PcWorld::TearDown();
  }
  // Binary mode here and in read() keeps line ends exactly as given.
  void write(const std::string& text) { std::ofstream(home + "/QUORIN.INI", std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(home + "/QUORIN.INI", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  quorin::test::TempFolder folder_;
  std::string home;
};

TEST_F(OwnSettingsFile, TypedReadsFallBackOnMissingOrUnreadableValues) {
  write("a.on = Yes\na.off = off\na.junk = maybe\nn.good = 42\nn.high = 4000\nn.text = 4x\nc.pick = UTF-8\n");
  ASSERT_TRUE(read_own_settings());
  // The fallback is the opposite of the expected result, so a pass proves that the file's value
  // was used.
  EXPECT_TRUE(own_setting_bool("A.ON", false));
  EXPECT_FALSE(own_setting_bool("a.off", true));
  EXPECT_TRUE(own_setting_bool("a.junk", true));
  EXPECT_FALSE(own_setting_bool("a.missing", false));
  EXPECT_EQ(own_setting_int("n.good", 7, 0, 100), 42);
  // A number outside 0 to 100 is refused and gives the fallback 7; it is not clamped to 100.
  EXPECT_EQ(own_setting_int("n.high", 7, 0, 100), 7);
  EXPECT_EQ(own_setting_int("n.text", 7, 0, 100), 7);
  // The result is the index in the list of choices, matched without regard to case.
  EXPECT_EQ(own_setting_choice("c.pick", {"cp437", "utf-8"}, 0), 1u);
  EXPECT_EQ(own_setting_choice("c.none", {"cp437", "utf-8"}, 0), 0u);
  EXPECT_EQ(own_setting_string("n.missing", "dflt"), "dflt");
}

TEST_F(OwnSettingsFile, SavingKeepsKeysItDoesNotKnowAndMakesValuesOneLine) {
  write("future.setting = kept\n");
  ASSERT_TRUE(read_own_settings());
  // Each of the CR and LF becomes a space, hence the two spaces in the expected text. Written as
  // they are, they would start a second line that reads back as a setting of its own.
  set_own_setting("terminal.backspace", "DEL\r\ninjected = 1");
  set_own_setting_bool("capture.timestamps", true);
  set_own_setting_int("remote.disk_reserve_mb", 100);
  ASSERT_TRUE(save_own_settings());
  EXPECT_EQ(read(),
            "# QUORIN's settings beyond QUORIN.CNF: key = value\nfuture.setting = kept\n"
            "terminal.backspace = DEL  injected = 1\ncapture.timestamps = on\nremote.disk_reserve_mb = 100\n");
  ASSERT_TRUE(read_own_settings());
  EXPECT_FALSE(own_setting("injected").has_value());
}

TEST_F(OwnSettingsFile, AMissingFileLeavesEveryDefault) {
  // False tells the caller that there was no file; the typed reads still work and return their
  // fallbacks.
  EXPECT_FALSE(read_own_settings());
  EXPECT_TRUE(own_settings_state().entries.empty());
  EXPECT_EQ(own_setting_int("x", 3, 0, 9), 3);
}

}  // namespace
}  // namespace quorin::core
