// The help file shipped in data/: it loads cleanly, HELP finds a topic for every command of the
// table and for every menu item "?" asks about, and every topic fits the help window and ends at
// its own end marker.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/menus.h"
#include "command_fixture.h"
#include "commands/help_index.h"
#include "commands/help_viewer.h"
#include "commands/settings_menu.h"
#include "core/config_file.h"
#include "core/program_state.h"

namespace quorin::commands {
namespace {

// The help window's text area with its margins, and the rows above "-- More --".
constexpr size_t kLineMax = 48;
constexpr int kPageLines = 14;
constexpr size_t kFileMax = 65536;  // the 16-bit sum of base and offset

struct Menu {
  int number;
  int items;
};
// The pull-downs whose items "?" asks about; the Help menu asks for command names instead.
constexpr Menu kMenus[] = {{app::kMenuFile, app::kFileItemCount},
                           {app::kMenuTelephone, app::kTelephoneItemCount},
                           {app::kMenuUtility, app::kUtilityItemCount},
                           {kSettingsMenuNumber, kSettingsItemCount}};

std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(" \n") + 1);
  return s;
}

class HelpFileTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    const std::string folder = std::string(QUORIN_DATA_DIR) + "/";
    core::config_file_state().home_directory = folder;
    core::hooks().show_message = [this](const char* text) { boxes_.emplace_back(text); };
    std::ifstream in(folder + kHelpFileName, std::ios::binary);
    ASSERT_TRUE(in) << "the help file is shipped in data/";
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    reset_help_index();
    ASSERT_EQ(load_help_index(), 0);
    ASSERT_TRUE(boxes_.empty()) << "the index reads without a fault: " << boxes_.front();
  }
  void TearDown() override {
    reset_help_index();
    CommandTest::TearDown();
  }

  std::string line_at(size_t at) const { return file_.substr(at, file_.find('\n', at) - at); }

  // Number of pages of the topic that starts at `start`: its "#" lines plus one.
  int pages_at(size_t start) const {
    int pages = 1;
    for (size_t at = start; at < file_.size();) {
      const size_t end = std::min(file_.find('\n', at), file_.size());
      if (file_[at] == '%' || file_[at] == '!') break;
      if (file_[at] == '#') ++pages;
      at = end + 1;
    }
    return pages;
  }

  // What a caller is sent for the command line or menu item, with the operator's keyboard
  // answering each "-- More --".
  template <typename Run>
  std::string shown(const std::string& topic, Run run) {
    core::ProgramState& ps = core::program_state();
    ps.remote_active = true;
    ps.output_mask = core::kChannelLocal | core::kChannelRemote;
    ps.input_mask = core::kChannelLocal;
    if (const auto start = help_topic_offset(topic)) {
      for (int page = 1; page < pages_at(*start); ++page) keyboard_.push(0x1C0D);
    }
    line_.sent.clear();
    EXPECT_EQ(run(), core::kStatusDone);
    return sent();
  }

  std::string file_;
};

TEST_F(HelpFileTest, HelpFindsEveryCommandAndEveryMenuItem) {
  ASSERT_TRUE(help_topic_offset("MAIN"));
  const std::string main_opening = line_at(*help_topic_offset("MAIN")) + "\n\r";
  EXPECT_EQ(shown("MAIN", [&] { return run("HELP"); }).rfind(main_opening, 0), 0u) << "HELP alone shows MAIN";

  for (const CommandEntry& row : command_table()) {
    if (row.name[0] == '\0') continue;
    SCOPED_TRACE(row.name);
    std::string lower = row.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string out = shown(row.name, [&] { return run(("help " + lower).c_str()); });
    EXPECT_EQ(out.rfind(row.name, 0), 0u) << "the topic opens with its command's name: " << out;
    EXPECT_TRUE(out.ends_with(" -- END --")) << out;
  }

  for (const Menu& menu : kMenus) {
    for (int item = 1; item <= menu.items; ++item) {
      const std::string topic = std::to_string(menu.number) + "," + std::to_string(item);
      SCOPED_TRACE(topic);
      const std::string out = shown(topic, [&] { return context_help(menu.number, item); });
      EXPECT_EQ(out.find("No Help available"), std::string::npos);
      EXPECT_TRUE(out.ends_with(" -- END --")) << out;
      if (menu.number == kSettingsMenuNumber) {
        const std::string first_line = out.substr(0, out.find('\n'));
        EXPECT_NE(first_line.find(trimmed(kSettingsItems[item - 1])), std::string::npos) << first_line;
      }
    }
  }
}

TEST_F(HelpFileTest, EveryTopicFitsTheWindowAndEndsAtItsMarker) {
  EXPECT_LT(file_.size(), kFileMax);
  for (size_t i = 0; i < file_.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(file_[i]);
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "byte " << int(c) << " at offset " << i;
  }

  const HelpIndex& index = help_index();
  ASSERT_FALSE(index.topics.empty());
  std::set<std::string> names;
  std::vector<std::pair<size_t, std::string>> starts;
  for (const HelpTopic& t : index.topics) {
    EXPECT_TRUE(names.insert(t.name).second) << "a second " << t.name << " could never be reached";
    starts.emplace_back(static_cast<uint16_t>(index.base + t.offset), t.name);
  }
  std::sort(starts.begin(), starts.end());
  ASSERT_GE(starts.front().first, index.base) << "no topic starts inside the index";

  for (size_t k = 0; k < starts.size(); ++k) {
    const auto& [start, name] = starts[k];
    SCOPED_TRACE(name);
    const size_t limit = k + 1 < starts.size() ? starts[k + 1].first : file_.size();
    ASSERT_LT(start, limit) << "the topic has text of its own inside the file";
    ASSERT_EQ(file_[start - 1], '\n') << "the topic starts at the start of a line";

    bool ended = false;
    int page_lines = 0;
    for (size_t at = start; at < limit && !ended;) {
      const size_t end = file_.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "every line ends with LF";
      ASSERT_LE(end, limit) << "a line runs into the next topic";
      const std::string line = file_.substr(at, end - at);
      if (line.starts_with('%') || line.starts_with('!')) {
        EXPECT_NE(at, start) << "the topic has text";
        ended = true;
      } else if (line.starts_with('#')) {
        EXPECT_GT(page_lines, 0) << "no empty page";
        page_lines = 0;
      } else {
        EXPECT_LE(line.size(), kLineMax) << line;
        EXPECT_LE(++page_lines, kPageLines) << "page too long at: " << line;
      }
      at = end + 1;
    }
    EXPECT_TRUE(ended) << "the topic ends at a \"%\" or \"!\" line before the next one";
  }
}

}  // namespace
}  // namespace quorin::commands
