#include "commands/program_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/config_file.h"
#include "core/program_state.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::commands {
namespace {

namespace fs = std::filesystem;

// A home folder holding the program's files, a folder beside it, and the current directory in a
// subfolder of home; each case names a file as a caller could.
class ProgramFilesTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    root_ = quorin::test::TempFolder("quorin-progfiles");
    fs::create_directories(root_ / "home" / "sub");
    fs::create_directories(root_ / "other");
    for (const char* name : {"QUORIN.SEC", "quorin.cnf", "PHONE.DIR", "work.lgn", "CALLS.LOG", "QUOHELP.HLP",
                             "WELCOME.MSG", "HELLO.MSG", "NOTES.TXT"}) {
      std::ofstream(root_ / "home" / name) << "x";
    }
    std::ofstream(root_ / "other" / "QUORIN.SEC") << "x";
    std::ofstream(root_ / "other" / "real.dir") << "x";
    fs::create_symlink(root_ / "home" / "QUORIN.SEC", root_ / "home" / "sub" / "notes.txt");
    fs::create_symlink("../NEW.LGN", root_ / "home" / "sub" / "later.txt");
    // A phone directory kept elsewhere, linked into home.
    fs::create_symlink(root_ / "other" / "real.dir", root_ / "home" / "LINKED.DIR");
    core::config_file_state().home_directory = (root_ / "home").string() + "/";
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "home" / "sub");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    PcWorld::TearDown();
  }
  quorin::test::TempFolder root_;
  fs::path old_cwd_;
};

TEST_F(ProgramFilesTest, NamesTheProgramsFilesHoweverTheyAreWritten) {
  const std::string home = (root_ / "home").string();
  const std::string other = (root_ / "other").string();
  const struct {
    std::string path;
    bool program_file;
  } cases[] = {
      {"../QUORIN.SEC", true},
      {"..\\quorin.sec", true},
      {"../QUORIN.CNF", true},
      {home + "/sub/../phone.dir", true},
      {"../WORK.LGN", true},
      {"../calls.log", true},
      {"../QUOHELP.HLP", true},
      {"../WELCOME.MSG", true},
      {"../HELLO.MSG", true},
      {"../NEW.DIR", true},            // not there yet: a receive would make it one
      {"notes.txt", true},             // a link to QUORIN.SEC
      {"later.txt", true},             // a link to a logon file not there yet
      {other + "/real.dir", true},     // what LINKED.DIR in home leads to
      {home + "/QUORIN.SEC", true},
      {"../NOTES.TXT", false},
      {"../QUORIN.SE$", false},
      {other + "/QUORIN.SEC", false},  // the same name in another folder
      {"QUORIN.SEC", false},           // the current folder is not home
      {"../PHONE.DIRX", false},
      {"../nofolder/QUORIN.SEC", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_program_file(c.path), c.program_file) << c.path;
}

TEST_F(ProgramFilesTest, ALevelTwoCallerAndTheLocalUserAreNotKeptFromThem) {
  core::ProgramState& ps = core::program_state();
  const struct {
    bool remote;
    uint8_t level;
    bool kept;
  } cases[] = {{true, 0, true}, {true, 1, true}, {true, 2, false}, {false, 2, false}, {false, 1, false}};
  for (const auto& c : cases) {
    ps.remote_active = c.remote;
    ps.security_level = c.level;
    EXPECT_EQ(caller_kept_from_program_files(), c.kept) << c.remote << " " << int(c.level);
    EXPECT_EQ(refused_to_caller("../QUORIN.SEC"), c.kept);
    EXPECT_EQ(refused_to_caller("../NOTES.TXT"), c.kept) << "a caller kept from them stays in the callers' folder";
  }
}

}  // namespace
}  // namespace quorin::commands
