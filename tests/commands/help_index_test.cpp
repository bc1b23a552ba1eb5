#include "commands/help_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/hooks.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadingError = "message:\n\rERROR: Reading Help File:\n\rquohelp.hlp\r\n";

class HelpIndexTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("helpindex");
    dir_ = folder_.string();
    core::config_file_state().home_directory = dir_ + "/";
    core::Hooks& h = core::hooks();
    h = core::Hooks{};
    h.show_cant_open = [this](const char* what) { events.push_back(std::string("cant_open:") + what); };
    h.show_message = [this](const char* text) { events.push_back(std::string("message:") + text); };
  }
  void TearDown() override {
    PcWorld::TearDown();
  }
  void write_help(const std::string& text) const { std::ofstream(dir_ + "/quohelp.hlp", std::ios::binary) << text; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const HelpTopic& t : help_index().topics) out.emplace_back(t.name);
    return out;
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
  std::vector<std::string> events;
};

TEST_F(HelpIndexTest, IndexGivesEachTopicItsFileOffset) {
  write_help(
      "  60  3\n"
      "MAIN         0\n"
      "BYE         40\n"
      "2,3        120\n"
      "Main help text\n%\n");
  EXPECT_EQ(load_help_index(), 0);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(help_index().loaded);
  EXPECT_EQ(help_index().base, 60);
  EXPECT_EQ(help_topic_offset("MAIN"), 60);
  EXPECT_EQ(help_topic_offset("BYE"), 100);
  EXPECT_EQ(help_topic_offset("2,3"), 180);
  EXPECT_EQ(help_topic_offset("bye"), std::nullopt);  // the caller asks in capitals
  EXPECT_EQ(help_topic_offset("BY"), std::nullopt);
}

TEST_F(HelpIndexTest, MissingFileIsReportedAndLeavesNoIndex) {
  EXPECT_EQ(load_help_index(), -1);
  EXPECT_EQ(events, (std::vector<std::string>{"cant_open:Help File"}));
  EXPECT_FALSE(help_index().loaded);
  EXPECT_EQ(help_topic_offset("MAIN"), std::nullopt);
}

TEST_F(HelpIndexTest, FieldsAreReadByTheirWidthsAndWhatDoesNotFitIsLeftOut) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> topics;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"header digits run together", "0040002\nA 1\nB 2\n", {"A", "B"}, false},
      {"nine-letter name fits", "10 1\nABCDEFGHI 5\n", {"ABCDEFGHI"}, false},
      {"ten-letter name left out", "10 2\nABCDEFGHIJ 5\nNEXT 6\n", {"NEXT"}, true},
      {"offset beyond 16 bits left out", "10 2\nBIG 70000\nNEXT 6\n", {"NEXT"}, true},
      {"negative offset left out", "10 2\nNEG -5\nNEXT 6\n", {"NEXT"}, true},
      {"index shorter than its count", "10 5\nA 1\nB 2\n", {"A", "B"}, true},
      {"entry without offset", "10 2\nA 1\nB x\n", {"A"}, true},
      {"no header", "MAIN 0\n", {}, true},
      {"empty file", "", {}, true},
      {"no topics", "10 0\n", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    write_help(c.file);
    EXPECT_EQ(load_help_index(), 0);
    EXPECT_EQ(names(), c.topics);
    EXPECT_EQ(events, c.reported ? std::vector<std::string>{kReadingError} : std::vector<std::string>{});
  }
}

TEST_F(HelpIndexTest, TopicOffsetIsASixteenBitSum) {
  write_help("9999  1\nLATE 60000\n");
  ASSERT_EQ(load_help_index(), 0);
  EXPECT_EQ(help_topic_offset("LATE"), static_cast<uint16_t>(69999));
}

}  // namespace
}  // namespace quorin::commands
