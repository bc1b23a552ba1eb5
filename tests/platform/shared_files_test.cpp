/*
 * Checks where the program looks for its shared files and how one of them gets into the user's
 * home folder. Every test gets a fresh temporary tree with a program folder, a share folder
 * holding one help file, and an empty home. The tests pass paths in that tree to the functions and
 * then look at the files left there.
 */
#include "platform/shared_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorin::platform {
namespace {

namespace fs = std::filesystem;

class SharedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quorin::test::TempFolder("quorin-shared");
    fs::create_directories(root_ / "usr/bin");
    fs::create_directories(root_ / "usr/share/quorin");
    fs::create_directories(root_ / "home");
    std::ofstream(root_ / "usr/share/quorin/QUOHELP.HLP") << "help";
  }
  static std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  quorin::test::TempFolder root_;
};

TEST_F(SharedFilesTest, TheFolderBesideTheProgramComesBeforeTheInstalledOne) {
  const std::string program = (root_ / "usr/bin/quorin").string();
  const std::string installed = (root_ / "home").string();
  // usr/bin/quorin leads to usr/share/quorin, next to its bin folder.
  EXPECT_EQ(shared_files_folder(program, installed), (root_ / "usr/share/quorin").string());
  // Nothing lies beside build/, so the second folder is taken because it exists; a missing one
  // gives an empty string.
  EXPECT_EQ(shared_files_folder((root_ / "build/quorin").string(), installed), installed);
  EXPECT_EQ(shared_files_folder("", (root_ / "missing").string()), "");
  EXPECT_FALSE(running_program_path().empty());
}

TEST_F(SharedFilesTest, CopiesOnlyIntoAHomeWithoutTheFileInAnyCase) {
  const std::string shared = (root_ / "usr/share/quorin").string();
  const std::string home = (root_ / "home").string() + "/";
  EXPECT_TRUE(copy_shared_file_once(shared, home, "QUOHELP.HLP"));
  EXPECT_EQ(text_of(root_ / "home/QUOHELP.HLP"), "help");
  EXPECT_FALSE(copy_shared_file_once(shared, home, "QUOHELP.HLP"));

  fs::remove(root_ / "home/QUOHELP.HLP");
  std::ofstream(root_ / "home/quohelp.hlp") << "the user's own";
  // quohelp.hlp counts as the same file, so the user's text must survive and no second spelling
  // may appear beside it.
  EXPECT_FALSE(copy_shared_file_once(shared, home, "QUOHELP.HLP"));
  EXPECT_EQ(text_of(root_ / "home/quohelp.hlp"), "the user's own");
  EXPECT_FALSE(fs::exists(root_ / "home/QUOHELP.HLP"));

  // Nothing to copy: no shared folder, or no such file in it.
  EXPECT_FALSE(copy_shared_file_once("", home, "QUORIN.CNF"));
  EXPECT_FALSE(copy_shared_file_once(shared, home, "QUORIN.CNF"));
  EXPECT_FALSE(fs::exists(root_ / "home/QUORIN.CNF"));
}

}  // namespace
}  // namespace quorin::platform
