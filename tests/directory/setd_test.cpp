/*
 * Runs the SETD command against phone directories kept as files and checks what it showed or
 * asked, which directory is current afterwards and what the saved file holds. The fixture sends
 * the question hook and the cannot-open hook into one list, so an expected list also proves that
 * neither hook was called for anything else. Entry 0 of PHONE is renamed in memory only, which
 * lets RENAMED against BBS tell an edit from the saved copy. Tests either build on that state or
 * reset it and open PHONE again.
 */
#include "directory/setd.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_words.h"
#include "directory/directory_screen_fixture.h"
#include "directory/read_only_home.h"

namespace quorin::directory::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused = "\nPhone dir name must not include\ndrive id, path, or extention.\n";
constexpr const char* kCreate = "'%s.DIR' not found!\n\nCreate it?";

class SetdTest : public DirectoryScreenTest {
 protected:
  void SetUp() override {
    DirectoryScreenTest::SetUp();
    // The hook reads answer when it is called, so a test can change the reply between commands. A
    // reply of -1 agrees to create a directory and 0 declines.
    core::hooks().ask = [this](const char* text) {
      asked.push_back(text);
      return answer;
    };
    core::hooks().show_cant_open = [this](const char* what) { asked.push_back(std::string("cant open:") + what); };
    // WORK exists; PHONE has an entry renamed since it was saved.
    ASSERT_EQ(create_directory("WORK"), -1);
    std::strcpy(directory_state().entries[0].name, "RENAMED");
  }

  // A null parameter gives one word, the bare command. The words point into line, a member, so
  // they outlive this function; a parameter must fit in 79 characters plus the terminator.
  core::CommandStatus setd(const char* parameter) {
    core::CommandWords w;
    std::strcpy(line[0], "SETD");
    w.words[0] = line[0];
    w.count = 1;
    if (parameter != nullptr) {
      std::strcpy(line[1], parameter);
      w.words[1] = line[1];
      w.count = 2;
    }
    return setd_command(w);
  }
  static std::string create_question(const std::string& name) {
    std::string q(kCreate);
    return q.replace(q.find("%s"), 2, name);
  }

  char line[2][80] = {};
  std::vector<std::string> asked;
  int answer = -1;
};

TEST_F(SetdTest, WithoutANameOnlyTheCurrentDirectoryIsShown) {
  EXPECT_EQ(setd(nullptr), core::kStatusDone);
  EXPECT_EQ(asked, (std::vector<std::string>{"\nThe current directory is:\nPHONE.DIR"}));
  EXPECT_STREQ(directory_state().name, "PHONE");
  EXPECT_STREQ(stored_entry(0).name, "BBS");  // nothing saved
}

TEST_F(SetdTest, NamesWithADrivePathOrExtensionAreRefused) {
  for (const char* name : {"WORK.DIR", "C:WORK", "..\\WORK", "A;B", "sub/work", "/tmp/x", "..", "work."}) {
    SCOPED_TRACE(name);
    asked.clear();
    EXPECT_EQ(setd(name), core::kStatusFailed);
    EXPECT_EQ(asked, (std::vector<std::string>{kRefused}));
    EXPECT_STREQ(directory_state().name, "PHONE");
    // The logon file is still open, so the name was refused before anything of the current
    // directory was closed.
    EXPECT_NE(directory_state().logon_file, nullptr);
    EXPECT_STREQ(directory_state().entries[0].name, "RENAMED");
  }
  EXPECT_STREQ(stored_entry(0).name, "BBS");
  // Still four entries in the folder: no refused name has created a file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
}

TEST_F(SetdTest, SwitchingSavesTheCurrentDirectoryAndOpensTheNamedOne) {
  const struct {
    const char* name;
    int answer;
    core::CommandStatus status;
    const char* current;
    std::vector<std::string> asked;
    const char* files;  // the named directory's files, which exist afterwards or not
    bool exist;
  } cases[] = {
      {"work", -1, core::kStatusDone, "WORK", {}, "WORK", true},
      {"New1", -1, core::kStatusDone, "NEW1", {create_question("NEW1")}, "NEW1", true},
      {"new2", 0, core::kStatusFailed, "PHONE", {create_question("NEW2")}, "NEW2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_directory_state();
    ASSERT_EQ(open_directory("PHONE"), -1);
    std::strcpy(directory_state().entries[0].name, "RENAMED");
    asked.clear();
    answer = c.answer;
    EXPECT_EQ(setd(c.name), c.status);
    EXPECT_EQ(asked, c.asked);
    EXPECT_STREQ(directory_state().name, c.current);
    // Holds for the declined "new2" too: the previous name is PHONE even when PHONE is current
    // again.
    EXPECT_STREQ(directory_state().previous_name, "PHONE");
    EXPECT_NE(directory_state().logon_file, nullptr);
    // The edit is saved whatever the reply to the question was.
    EXPECT_STREQ(stored_entry(0).name, "RENAMED");
    // The previous directory comes back from its file, with what was saved.
    EXPECT_STREQ(directory_state().entries[0].name, c.status == core::kStatusDone ? "" : "RENAMED");
    EXPECT_EQ(fs::exists(path(std::string(c.files) + ".DIR")), c.exist);
    EXPECT_EQ(fs::exists(path(std::string(c.files) + ".LGN")), c.exist);
  }
}

TEST_F(SetdTest, AReadOnlyHomeStillSwitchesAndSaysWhenAnEditIsNotSaved) {
  // Drops the rename made in SetUp, so the first switch has no edit to save.
  reset_directory_state();
  quorin::test::ReadOnlyHome read_only(dir_);
  if (!read_only.ready()) GTEST_SKIP() << "no read-only folder can be had here";
  ASSERT_EQ(open_directory("PHONE"), -1);
  asked.clear();
  EXPECT_EQ(setd("WORK"), core::kStatusDone);
  EXPECT_TRUE(asked.empty()) << "nothing was edited";
  EXPECT_STREQ(directory_state().name, "WORK");

  std::strcpy(directory_state().entries[0].name, "EDITED");
  EXPECT_EQ(setd("PHONE"), core::kStatusDone);
  EXPECT_EQ(asked, std::vector<std::string>{"\nERROR: Directory is read-only,\nchanges not saved:\nTelephone Directory"});
  EXPECT_STREQ(directory_state().name, "PHONE");
  EXPECT_STREQ(directory_state().entries[0].name, "BBS");
}

TEST_F(SetdTest, ADirectoryThatCannotBeSavedIsNotLeft) {
  // A child whose files may not grow past 1000 bytes stands in for a full disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail with an error
    // that the command can handle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = setd("WORK") == core::kStatusFailed && std::strcmp(directory_state().name, "PHONE") == 0 &&
                    std::strcmp(directory_state().entries[0].name, "RENAMED") == 0 &&
                    asked == std::vector<std::string>{"cant open:Telephone Directory"};
    // The exit code carries the verdict, and _exit keeps the child from running the fixture's
    // teardown or further tests.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The failed save has left the old file's entry readable.
  EXPECT_STREQ(stored_entry(0).name, "BBS");
}

}  // namespace
}  // namespace quorin::directory::test
