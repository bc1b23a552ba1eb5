/*
 * Runs real shell commands through run_command() and checks the status, signal, message and
 * interpreter it reports, and how its hooks and working directory behave. The interpreter is
 * chosen from the environment, so the fixture remembers COMSPEC and SHELL, points COMSPEC at
 * /bin/sh and puts both back afterwards. Commands leave their traces as files in a temporary
 * folder, which the tests then read. resolve_own_program() is checked both as text and by running
 * what it returns.
 */
#include "platform/command_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "support/temp_folder.h"

namespace quorin::platform {
namespace {

namespace fs = std::filesystem;

class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"COMSPEC", "SHELL"}) {
      // A variable that was not set gets no entry, which is how TearDown() knows to unset it and
      // not to leave it empty.
      if (const char* v = std::getenv(var)) saved_[var] = v;
    }
    setenv("COMSPEC", "/bin/sh", 1);
    folder_ = quorin::test::TempFolder("cmdrun");
    // Symbolic links are resolved because the path is later compared with what `pwd` prints in the
    // child.
    dir_ = fs::canonical(folder_.path()).string();
  }
  void TearDown() override {
    for (const char* var : {"COMSPEC", "SHELL"}) {
      if (saved_.count(var) != 0) {
        setenv(var, saved_[var].c_str(), 1);
      } else {
        unsetenv(var);
      }
    }
  }
  std::string read(const std::string& p) const {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void script(const std::string& name, const std::string& body) const {
    const std::string p = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement. Linux refuses to run a file
    // that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(CommandRunnerTest, ReturnsTheCommandsStatus) {
  // A command ended by a signal reports 128 plus its number, as shells do: SIGTERM is 15, so the
  // status is 143 and the signal is given as well.
  struct Case {
    const char* command;
    int status;
    int signal;
  } cases[] = {
      {"true", 0, 0},
      {"exit 3", 3, 0},
      {"no-such-command-here 2>/dev/null", 127, 0},  // the interpreter ran; the command did not
      {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
  };
  for (const auto& c : cases) {
    const CommandResult r = run_command(c.command);
    EXPECT_TRUE(r.started) << c.command << ": " << r.message;
    EXPECT_EQ(r.exit_status, c.status) << c.command;
    EXPECT_EQ(r.signal, c.signal) << c.command;
    EXPECT_EQ(r.interpreter, "/bin/sh");
  }
}

TEST_F(CommandRunnerTest, RunsInTheGivenDirectoryAndLeavesOursAlone) {
  fs::create_directories(dir_ + "/Home/Sub");
  const fs::path before = fs::current_path();
  CommandOptions options;
  options.working_directory = dir_ + "\\HOME\\sub";  // a DOS path, resolved as any other
  const CommandResult r = run_command("pwd > where.txt", options);
  ASSERT_TRUE(r.started) << r.message;
  EXPECT_EQ(r.exit_status, 0);
  // The file is looked for under the real spelling, Home/Sub, so finding it there shows that the
  // DOS path was matched without regard to case.
  EXPECT_EQ(read(dir_ + "/Home/Sub/where.txt"), dir_ + "/Home/Sub\n");
  EXPECT_EQ(fs::current_path(), before);

  // With no such directory the command must not run at all, neither here nor in the directory we
  // are in.
  options.working_directory = dir_ + "/missing";
  const CommandResult missing = run_command("true", options);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.message, "cannot change to " + dir_ + "/missing: No such file or directory");
}

TEST_F(CommandRunnerTest, AnInterpreterThatCannotStartIsNamed) {
  std::vector<std::string> events;
  CommandOptions options;
  options.hooks.suspend = [&] { events.push_back("suspend"); };
  options.hooks.resume = [&] { events.push_back("resume"); };

  setenv("COMSPEC", "/nonexistent", 1);
  CommandResult r = run_command("true", options);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.interpreter, "/nonexistent");
  EXPECT_EQ(r.message, "cannot run /nonexistent: No such file or directory");
  // The hooks stay paired when nothing could be started, so whatever suspend gave up is taken
  // back.
  EXPECT_EQ(events, (std::vector<std::string>{"suspend", "resume"}));

  // Found but not executable: the failure comes back from the child after fork.
  const std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "not a program\n";
  chmod(plain.c_str(), 0644);
  setenv("COMSPEC", plain.c_str(), 1);
  r = run_command("true");
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.message, "cannot run " + plain + ": Permission denied");

  // A bare name, with no directory in front, must fail with the same kind of message as a full
  // path.
  setenv("COMSPEC", "no-such-interpreter-anywhere", 1);
  r = run_command("true");
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.message, "cannot run no-such-interpreter-anywhere: No such file or directory");
}

TEST_F(CommandRunnerTest, HooksSurroundTheCommand) {
  const std::string marker = dir_ + "/ran";
  std::vector<std::string> events;
  CommandOptions options;
  // Each hook looks for the file the command creates, which places it before or after the command
  // and not merely in order with the other hook.
  options.hooks.suspend = [&] { events.push_back(fs::exists(marker) ? "suspend after" : "suspend before"); };
  options.hooks.resume = [&] { events.push_back(fs::exists(marker) ? "resume after" : "resume before"); };
  const CommandResult r = run_command("touch '" + marker + "'", options);
  ASSERT_TRUE(r.started) << r.message;
  EXPECT_EQ(events, (std::vector<std::string>{"suspend before", "resume after"}));
}

TEST_F(CommandRunnerTest, InterpreterComesFromComspecThenShellThenBinSh) {
  setenv("COMSPEC", "/bin/dash", 1);
  setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(command_interpreter(), "/bin/dash");
  // An empty COMSPEC counts as not set, and the choice falls through to SHELL.
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(command_interpreter(), "/bin/bash");
  unsetenv("COMSPEC");
  EXPECT_EQ(command_interpreter(), "/bin/bash");
  unsetenv("SHELL");
  EXPECT_EQ(command_interpreter(), "/bin/sh");
  const CommandResult r = run_command("exit 5");
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 5);
}

TEST_F(CommandRunnerTest, OwnProgramsRunFromBesideTheProgram) {
  script("gatekeep", "exit 7");
  // Writes a bar after each argument it gets, so an argument split in two would show as an extra
  // bar in args.txt.
  script("huepaint", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args.txt\"");
  const std::string gk = "'" + dir_ + "/gatekeep'";
  const std::string hp = "'" + dir_ + "/huepaint'";
  // The first word is matched in any case and without the spaces around it. What follows becomes
  // one quoted argument, spaces included, and a quote inside it is written as '\''. A longer name,
  // or the name in second place, leaves the command as typed.
  struct Case {
    const char* command;
    std::string expected;
  } cases[] = {
      {"GATEKEEP", gk},
      {"  GateKeep  ", gk},
      {"HUEPAINT C:\\TP\\QUORIN.CNF", hp + " 'C:\\TP\\QUORIN.CNF'"},
      {"huepaint /home/a b/it's.cnf", hp + " '/home/a b/it'\\''s.cnf'"},
      {"GATEKEEPER", "GATEKEEPER"},
      {"dir GATEKEEP", "dir GATEKEEP"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_own_program(c.command, dir_), c.expected) << c.command;
  // The name alone is not enough: with no such program in the folder, or no folder given, the
  // command comes back unchanged.
  EXPECT_EQ(resolve_own_program("GATEKEEP", dir_ + "/elsewhere"), "GATEKEEP");
  EXPECT_EQ(resolve_own_program("GATEKEEP", ""), "GATEKEEP");

  EXPECT_EQ(run_command(resolve_own_program("GATEKEEP", dir_)).exit_status, 7);
  const CommandResult r = run_command(resolve_own_program("HUEPAINT C:\\TP\\QUORIN.CNF", dir_));
  ASSERT_TRUE(r.started) << r.message;
  // A single bar at the end shows one argument, and the backslashes came through the shell because
  // they were quoted.
  EXPECT_EQ(read(dir_ + "/args.txt"), "C:\\TP\\QUORIN.CNF|");
}

}  // namespace
}  // namespace quorin::platform
