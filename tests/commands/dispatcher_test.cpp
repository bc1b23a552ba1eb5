#include "commands/dispatcher.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "commands/split_words.h"
#include "core/config_file.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "support/temp_folder.h"
#include "terminal/ansi_keys.h"
#include "terminal/emulation.h"

namespace quorin::commands {
namespace {

constexpr const char* kDenied = "\r\nAccess Denied!\r\n";
constexpr const char* kBadParameterBox = "\n*** Bad or missing parameter ***\n*** to Quorin command.       ***\n";

using DispatcherTest = CommandTest;

TEST_F(DispatcherTest, TheTableHasItsRowsInOrderAndEndsWithAnEmptyName) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 55u);
  EXPECT_STREQ(table[0].name, "CLS");
  EXPECT_STREQ(table[8].name, "SYS");
  EXPECT_STREQ(table[52].name, "PROMPT");
  EXPECT_STREQ(table[53].name, "BK");  // the commands beyond the original 47 follow them
  EXPECT_STREQ(table[54].name, "");
  EXPECT_EQ(table[54].flags, 0);
  for (const char* remote_only : {"CHAT", "BYE", "LOCAL"}) {
    for (const CommandEntry& row : table) {
      if (std::strcmp(row.name, remote_only) == 0) {
        EXPECT_EQ(row.flags, kAllowCommandFile | kAllowRemote);
      }
    }
  }
  EXPECT_EQ(table[6].flags, kAllowLocal) << "EXEC cannot run inside a command file";
}

// One row per access rule: who runs the line, what it gives, and what the user is told.
struct AccessCase {
  const char* line;
  uint8_t level;
  bool remote;
  bool command_file;
  core::CommandStatus status;
  int programs;             // command-interpreter runs
  const char* local_text;   // in the terminal window ("" for nothing)
  const char* sent;         // to the caller
};

TEST_F(DispatcherTest, AccessRules) {
  const Interpreter quiet("/bin/true");
  const AccessCase cases[] = {
      {"", 2, false, false, 2, 0, "", ""},
      {"sys", 2, false, false, 2, 0, "", ""},
      {"Sys ver", 2, false, false, 2, 1, "", ""},
      {"HANGUPNOW", 2, false, false, 2, 1, "", ""},
      {"ver", 1, false, false, 2, 1, "", ""},
      {"SYS ver", 1, false, false, 2, 1, "", ""},
      {"SHOW C:MENU.TXT", 1, false, false, 8, 0, "Access Denied!", ""},
      {"FILES \\DOS", 1, false, false, 8, 0, "Access Denied!", ""},
      {"FILES /etc", 1, false, false, 8, 0, "Access Denied!", ""},
      {"cd \\", 1, false, false, 8, 0, "Access Denied!", ""},
      {"cd ..", 1, false, false, 8, 0, "Access Denied!", ""},
      {"set X=1", 1, false, false, 8, 0, "Access Denied!", ""},
      {"SYS cd ..", 1, false, false, 8, 0, "Access Denied!", ""},
      {"SYS path", 1, false, false, 8, 0, "Access Denied!", ""},
      {"cat /etc/passwd", 2, false, false, 2, 1, "", ""},
      {"SYS ver", 0, false, false, 8, 0, "Access Denied!", ""},
      {"LOCAL", 0, false, false, 8, 0, "Access Denied!", ""},
      {"ver", 0, false, false, 8, 0, "Access Denied!", ""},
      {"EXEC MENU", 2, true, false, 2, 0, "Command not available to remote users!",
       "Command not available to remote users!\r\n"},
      {"EXEC MENU", 2, false, true, 2, 0, "Command not allowed!", ""},
      {"SYS ver", 2, false, true, 2, 1, "", ""},
      {"ver", 0, true, false, 8, 0, "Access Denied!", kDenied},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(std::string("line '") + c.line + "' at level " + std::to_string(c.level));
    core::program_state().security_level = c.level;
    core::program_state().remote_active = c.remote;
    core::program_state().command_file_active = c.command_file;
    core::program_state().output_mask = c.remote ? (core::kChannelLocal | core::kChannelRemote) : core::kChannelLocal;
    programs_run_ = 0;
    line_.sent.clear();
    screen::window_clear(term_);
    boxes_.clear();

    EXPECT_EQ(run(c.line), c.status);
    EXPECT_EQ(programs_run_, c.programs);
    EXPECT_EQ(window_text(), c.local_text);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_F(DispatcherTest, ABadParameterIsReportedOnceByTheLine) {
  EXPECT_EQ(run("rp"), core::kStatusBadParameter);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], kBadParameterBox);
  boxes_.clear();
  EXPECT_EQ(run("RP A B"), core::kStatusBadParameter);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(DispatcherTest, NamesAreCutToNineCharacters) {
  const Interpreter quiet("/bin/true");
  EXPECT_EQ(run("PROMPTXXXXXX ok"), core::kStatusDone);
  EXPECT_EQ(programs_run_, 1) << "PROMPTXXX is no command: it goes to the interpreter";
  EXPECT_STREQ(core::config().prompt_string, "");
}

TEST_F(DispatcherTest, ANestedCommandLineLeavesTheOuterWordsIntact) {
  static std::vector<std::string> seen;
  seen.clear();
  static std::string seen_line;
  const CommandEntry outer{"OUTER", [](const core::CommandWords& w) {
                             core::set_command("RP c:\\in");
                             const core::CommandStatus inner = run_command_line();
                             for (uint16_t i = 0; i < w.count; ++i) seen.emplace_back(w.words[i]);
                             seen_line = w.line;
                             return inner;
                           },
                           kAllowLocal};
  core::set_command("outer one \"two three\"");
  EXPECT_EQ(run_handler(outer), core::kStatusDone);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "one", "\"two three\""}));
  EXPECT_EQ(seen_line, "outer one \"two three\"") << "the line as typed, unsplit";
  EXPECT_STREQ(core::config().receive_path, "C:\\IN\\");
}

TEST(SplitWords, QuotesBackslashesAndTheLimit) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"PRINT \"a b\" x", {"PRINT", "\"a b\"", "x"}},
      {"  lead   trail  ", {"lead", "trail"}},
      {"one\\ two three", {"one\\ two", "three"}},
      {"it's a 'b c' d", {"it's a 'b", "c' d"}},
      {"end\\", {"end\\"}},
      {"\"open quote runs on", {"\"open quote runs on"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::string buffer = c.text;
    char* words[core::kMaxWords];
    const uint16_t n = split_words(buffer.data(), words);
    std::vector<std::string> got(words, words + n);
    EXPECT_EQ(got, c.words) << c.text;
  }
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += std::string(1, static_cast<char>('a' + i % 26)) + " ";
  char* words[core::kMaxWords];
  EXPECT_EQ(split_words(forty.data(), words), 32);
  EXPECT_STREQ(words[31], "f") << "the 32nd word is ended like the others";
}

TEST_F(DispatcherTest, ReceivePathAndPrompt) {
  struct Case {
    const char* line;
    core::CommandStatus status;
    std::string receive_path;
    const char* prompt;
    size_t boxes;
  };
  const Case cases[] = {
      {"RP c:\\in", 2, "C:\\IN\\", "", 0},
      {"RP C:\\IN\\", 2, "C:\\IN\\", "", 0},
      {"RP c:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2, "C:\\" + std::string(36, 'A') + "\\", "", 0},
      {"PROMPT \"ok>\"", 2, "", "ok>", 0},
      {"PROMPT abcdefghijklmnopqrstu", 8, "", "abcdefghijklmnopqrst", 1},
      {"PROMPT", 4, "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    core::reset_settings_state();
    boxes_.clear();
    EXPECT_EQ(run(c.line), c.status);
    EXPECT_EQ(core::config().receive_path, c.receive_path);
    EXPECT_STREQ(core::config().prompt_string, c.prompt);
    EXPECT_EQ(boxes_.size(), c.boxes);
  }
  EXPECT_EQ(boxes_[0], kBadParameterBox);
}

TEST_F(DispatcherTest, BellRingsLocallyWhenOnAndAlwaysReachesTheCaller) {
  core::program_state().output_mask = core::kChannelLocal | core::kChannelRemote;
  core::active_settings().bell = 0;
  EXPECT_EQ(run("BELL"), core::kStatusDone);
  EXPECT_EQ(sent(), "\x07");
}

TEST_F(DispatcherTest, SysRunsTheRestOfTheLineThroughTheRealShell) {
  const Interpreter shell_interpreter("/bin/sh");
  const quorin::test::TempFolder dir("quorin-sys");
  const std::string out = (dir / "out.txt").string();
  const std::string line = "SYS echo dir /w > " + out;
  EXPECT_EQ(run(line.c_str()), core::kStatusDone);
  std::ifstream in(out);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "dir /w");
  EXPECT_EQ(line_.call_clock_calls, (std::vector<uint8_t>{2, 3})) << "the line is handed to the program and back";
  EXPECT_EQ(programs_run_, 1);
}

TEST_F(DispatcherTest, AnInterpreterThatCannotStartIsNamed) {
  const Interpreter missing("/nonexistent/command.com");
  EXPECT_EQ(run("SYS ver"), core::kStatusFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "\nERROR:Cannot run system program.\n(COMSPEC path is /nonexistent/command.com.)");
  boxes_.clear();
  EXPECT_EQ(run("ver"), core::kStatusDone) << "a line that is no command reports done whatever happened";
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(DispatcherTest, ProgramsRunInTheHomeDirectory) {
  const Interpreter shell_interpreter("/bin/sh");
  const quorin::test::TempFolder dir("quorin-home");
  core::config_file_state().home_directory = dir.string() + "/";
  EXPECT_TRUE(run_in_home_directory("pwd > here.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "here.txt"));
  core::config_file_state().home_directory = (dir / "gone").string() + "/";
  EXPECT_FALSE(run_in_home_directory("true"));
  EXPECT_EQ(boxes_.size(), 1u);
}

// BK sets what Backspace sends and keeps it in QUORIN.INI at once; a folder that cannot take the
// file says so and the choice holds for the run.
TEST_F(DispatcherTest, BkSetsWhatBackspaceSends) {
  const quorin::test::TempFolder dir("quorin-bk");
  core::config_file_state().home_directory = dir.string() + "/";
  core::active_settings().emulation = terminal::kEmulationAnsi;
  struct Case {
    const char* line;
    core::CommandStatus status;
    uint8_t sends;
  };
  const Case cases[] = {
      {"BK BS", core::kStatusDone, 0x08},  {"BK del", core::kStatusDone, 0x7F},
      {"BK", core::kStatusBadParameter, 0x7F}, {"BK RUBOUT", core::kStatusBadParameter, 0x7F},
      {"BK BS", core::kStatusDone, 0x08},  {"BK AUTO", core::kStatusDone, 0x7F},  // ANSI's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), c.status);
    EXPECT_EQ(terminal::backspace_byte(), c.sends);
  }
  std::ifstream in(dir / core::kOwnSettingsFileName);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("terminal.backspace = auto"), std::string::npos) << text;

  core::config_file_state().home_directory = (dir / "gone").string() + "/";
  boxes_.clear();
  EXPECT_EQ(run("BK BS"), core::kStatusFailed);
  EXPECT_EQ(terminal::backspace_byte(), 0x08);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Cannot save QUORIN.INI"), std::string::npos) << boxes_[0];
}

}  // namespace
}  // namespace quorin::commands
