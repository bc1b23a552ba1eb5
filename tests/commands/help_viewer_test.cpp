#include "commands/help_viewer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.h"
#include "commands/help_index.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "support/temp_folder.h"

namespace quorin::commands {
namespace {

// The header and index must fit below this offset, or the resize in help_file would cut them. The
// five topics of SetUp take 8 + 53 = 61 bytes, and spaces fill the rest.
constexpr int kBase = 120;

// A help file: the header and index, padded to the base offset, then the topics in order.
std::string help_file(const std::vector<std::pair<std::string, std::string>>& topics) {
  std::string index;
  char line[64];
  std::snprintf(line, sizeof line, "%4d%3zu\n", kBase, topics.size());
  index += line;
  // Offsets count from the base, not from the start of the file. MAIN's text is 29 bytes long, so
  // BYE is listed at 29 and lies at byte 120 + 29 = 149.
  size_t offset = 0;
  for (const auto& [name, text] : topics) {
    std::snprintf(line, sizeof line, "%s %5zu\n", name.c_str(), offset);
    index += line;
    offset += text.size();
  }
  index.resize(kBase, ' ');
  for (const auto& topic : topics) index += topic.second;
  return index;
}

std::string numbered_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

class HelpViewerTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    home_ = quorin::test::TempFolder("quorin-help");
    core::config_file_state().home_directory = home_.string() + "/";
    std::ofstream(home_ / "QUOHELP.HLP", std::ios::binary)
        << help_file({{"MAIN", "Welcome to the main topic.\n%\n"},
                      {"BYE", "BYE logs a caller off.\r\n!\n"},
                      {"LONG", numbered_lines(1, 15) + "#\n" + numbered_lines(16, 40) + "%\n"},
                      {"2,3", "The third telephone item.\n%\n"},
                      {"TAIL", "no end marker"}});
    reset_help_index();
    ASSERT_EQ(load_help_index(), 0);
    // A remote caller sees everything on the line.
    core::program_state().remote_active = true;
    core::program_state().output_mask = core::kChannelLocal | core::kChannelRemote;
    core::program_state().input_mask = core::kChannelLocal | core::kChannelRemote;
    line_.carrier = 0x80;
    serial::line_state().carrier_state = 0x80;
  }
  void TearDown() override {
    reset_help_index();
    CommandTest::TearDown();
  }
  quorin::test::TempFolder home_;
};

// HELP alone shows MAIN. A newline goes out as LF CR, so the CR LF in BYE's text arrives as CR LF
// CR. TAIL stops at the end of the file and still gets its line end.
TEST_F(HelpViewerTest, TopicsByNameInAnyCase) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"HELP", "Welcome to the main topic.\n\r"},
      {"help bye", "BYE logs a caller off.\r\n\r"},
      {"HELP tail", "no end marker\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    line_.sent.clear();
    EXPECT_EQ(run(c.line), core::kStatusDone);
    EXPECT_EQ(sent(), std::string("\r\n") + c.shown + " -- END --\r\n") << "no wait after the end for a caller";
  }
}

TEST_F(HelpViewerTest, PagesStopAtMoreOnEscNOrCtrlC) {
  const std::string page1 = numbered_lines(1, 15);
  for (const char* answer : {"\x1b", "n", "N", "\x03"}) {
    line_.sent.clear();
    line_.responder = nullptr;
    // The answer is queued to arrive 5 ticks later, because run does not return while the prompt
    // waits.
    line_.arrive({static_cast<uint8_t>(answer[0])}, 5);
    EXPECT_EQ(run("HELP LONG"), core::kStatusDone);
    const std::string out = sent();
    EXPECT_NE(out.find("line 15\n\r  -- More --"), std::string::npos) << out;
    EXPECT_EQ(out.find("line 16"), std::string::npos) << "answer " << int(answer[0]);
    EXPECT_EQ(out.find("END"), std::string::npos);
  }
  line_.sent.clear();
  line_.arrive({'x'}, 5);
  EXPECT_EQ(run("HELP LONG"), core::kStatusDone);
  const std::string out = sent();
  EXPECT_NE(out.find("  -- More --\r\nline 16\n\r"), std::string::npos) << out;
  EXPECT_NE(out.find("line 40\n\r -- END --\r\n"), std::string::npos) << out;
}

// The first topic is not in the index, which counts as done. BYE is still in the loaded index when
// its file is gone, so only opening the file fails.
TEST_F(HelpViewerTest, MissingTopicsAndAMissingFile) {
  EXPECT_EQ(run("HELP NOSUCH"), core::kStatusDone);
  EXPECT_EQ(sent(), "\r\nNo Help available.\r\n");
  line_.sent.clear();
  std::filesystem::remove(home_ / "QUOHELP.HLP");
  EXPECT_EQ(run("HELP BYE"), core::kStatusFailed);
  EXPECT_EQ(sent(), "ERROR: Help File missing.\r\n");

  // Locally the missing file gets the message box; no index at all answers as a missing topic.
  core::program_state().remote_active = false;
  core::program_state().output_mask = core::program_state().input_mask = core::kChannelLocal;
  EXPECT_EQ(run("HELP BYE"), core::kStatusFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "\nERROR: Can't open:\nHelp File");
  reset_help_index();
  EXPECT_EQ(run("HELP"), core::kStatusDone);
  EXPECT_EQ(boxes_.back(), "\nNo Help available.\n");
}

TEST_F(HelpViewerTest, ATopicPastTheEndOfTheFileShowsOnlyItsEnd) {
  // The header and the one entry take 8 + 12 = 20 bytes, so the base is right, but 20 + 60000 lies
  // far past the end of this 33-byte file.
  std::ofstream(home_ / "QUOHELP.HLP", std::ios::binary) << "  20  1\nGHOST 60000\n      text\n%\n";
  reset_help_index();
  ASSERT_EQ(load_help_index(), 0);
  EXPECT_EQ(run("HELP GHOST"), core::kStatusDone);
  EXPECT_EQ(sent(), "\r\n -- END --\r\n");
}

// A menu and item number form the topic "2,3". With an item text the topic is the command name in
// it, and the spaces kept around BYE do not stop the lookup.
TEST_F(HelpViewerTest, ContextHelpNamesTheMenuItemOrTheHelpMenuCommand) {
  EXPECT_EQ(context_help(2, 3), core::kStatusDone);
  EXPECT_STREQ(core::command_line, "HELP 2,3 ");
  EXPECT_NE(sent().find("The third telephone item."), std::string::npos);
  line_.sent.clear();
  EXPECT_EQ(context_help(5, 1, "  BYE    - Used in Remote Access to Hangup\n"), core::kStatusDone);
  EXPECT_STREQ(core::command_line, "HELP  BYE   ");
  EXPECT_NE(sent().find("BYE logs a caller off."), std::string::npos);
}

TEST_F(HelpViewerTest, LocallyTheWindowShowsThePageAndIsRestored) {
  core::program_state().remote_active = false;
  core::program_state().output_mask = core::program_state().input_mask = core::kChannelLocal;
  const std::vector<platform::Cell> before(&video_.cells[0][0], &video_.cells[0][0] + 25 * 80);
  // ALT-X reaches the exit hook from inside the key wait: the moment to look at the window.
  std::string seen;
  core::hooks().exit_program = [&] { seen = video_.row_text(7); };
  keyboard_.push(0x2D00);
  keyboard_.push(0x1C0D);
  EXPECT_EQ(run("HELP"), core::kStatusDone);
  EXPECT_NE(seen.find("Welcome to the main topic."), std::string::npos) << "shown while the key is awaited";
  EXPECT_EQ(sent(), "");
  const std::vector<platform::Cell> after(&video_.cells[0][0], &video_.cells[0][0] + 25 * 80);
  EXPECT_TRUE(before == after) << "the screen under the window comes back";
}

}  // namespace
}  // namespace quorin::commands
