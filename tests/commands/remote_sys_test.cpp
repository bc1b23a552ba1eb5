// A remote caller's system commands: real programs on a terminal of their own, fed from the line
// and shown on it, without the interpreter below the highest level, and ended with the call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "command_fixture.h"
#include "commands/program_files.h"
#include "platform/ascii.h"
#include "support/temp_folder.h"

namespace quorin::commands {
namespace {

namespace fs = std::filesystem;

// Each test starts as a level-one remote caller who has already entered the callers' folder. Home
// and the current directory are one temporary folder, so a bare QUORIN.SEC names a program file,
// while x is an ordinary file whose text SECRET shows up on the line if something reads it out.
class RemoteSysTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    folder_ = quorin::test::TempFolder("quorin-remote-sys");
    std::ofstream(folder_ / "QUORIN.SEC") << "pwd!";
    std::ofstream(folder_ / "x") << "SECRET";
    core::config_file_state().home_directory = folder_.string() + "/";
    // The old directory must be read before the move below, or TearDown would have nothing to
    // return to.
    old_cwd_ = fs::current_path();
    fs::current_path(folder_);
    become_remote_caller(1);
    std::string why;
    // A failure here skips the test body but not TearDown.
    ASSERT_TRUE(enter_callers_folder(why)) << why;
  }
  void TearDown() override {
    // Undone in reverse order of SetUp. The process must be out of the temporary folder before
    // folder_ is destroyed with the fixture.
    leave_callers_folder();
    fs::current_path(old_cwd_);
    CommandTest::TearDown();
  }
  // Runs `line` and gives how long it took in real time.
  std::chrono::milliseconds timed_run(const char* line, core::CommandStatus expected) {
    // The steady clock measures real time because the fixture's own clock is simulated: minutes on
    // it can pass in a moment.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(line), expected) << line;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  // Queues a key on the simulated clock, with a tick taken as 54.925 ms: 18 ticks are about 0.99 s
  // from now.
  void type_at(uint64_t after_ticks, uint16_t word) {
    keyboard_.push_at(clock.monotonic_ns() + after_ticks * 54'925'000ull,
                      platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
  }

  Interpreter shell_{"/bin/sh"};
  quorin::test::TempFolder folder_;
  fs::path old_cwd_;
};

// The bare and the SYS form of a bad command show the same text but differ in status: done without
// SYS, failed with it. In the echo row the quotes group "a  b" and are dropped, keeping both
// spaces, while the semicolon, $HOME and the backquotes reach echo as plain text.
TEST_F(RemoteSysTest, BelowTheHighestLevelTheWordsAreTheProgramsAndNoneNamesAProgramFile) {
  const struct {
    const char* line;
    core::CommandStatus status;
    const char* shown;  // on the line
  } cases[] = {
      {"SYS cat QUORIN.SEC", core::kStatusFailed, "\r\nAccess Denied!\r\n"},
      {"cat quorin.sec", core::kStatusFailed, "\r\nAccess Denied!\r\n"},
      {"SYS dd if=QUORIN.SEC", core::kStatusFailed, "\r\nAccess Denied!\r\n"},
      {"SYS gatekeep", core::kStatusFailed, "\r\nAccess Denied!\r\n"},
      {"ls;cat x", core::kStatusDone, "\r\nBad command or file name\r\n"},
      {"SYS ls;cat x", core::kStatusFailed, "\r\nBad command or file name\r\n"},
      {"echo ls;cat x $HOME `id` 'a  b'", core::kStatusDone, "ls;cat x $HOME `id` a  b\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Emptied for each row, so that text found below comes from this command and not an earlier
    // one.
    line_.sent.clear();
    EXPECT_EQ(run(c.line), c.status);
    EXPECT_NE(sent().find(c.shown), std::string::npos) << sent();
    EXPECT_EQ(sent().find("SECRET"), std::string::npos);
    EXPECT_EQ(sent().find("pwd!"), std::string::npos);
  }
  EXPECT_FALSE(line_.remote_shell);
  EXPECT_EQ(std::count(line_.call_clock_calls.begin(), line_.call_clock_calls.end(), driver::kChildStarts), 0)
      << "the line stays this program's while it serves the caller's program";
}

// At level two the semicolon separates two commands again: echo prints a, then cat prints what is
// in x.
TEST_F(RemoteSysTest, TheHighestLevelKeepsTheInterpreter) {
  leave_callers_folder();
  become_remote_caller(2);
  EXPECT_EQ(run("echo a;cat x"), core::kStatusDone);
  EXPECT_NE(sent().find("a\r\nSECRET"), std::string::npos) << sent();
  EXPECT_NE(window_text().find("SECRET"), std::string::npos) << "the operator sees it too";
}

// The typed CR has to reach head as the end of a line, or head would go on waiting for its first
// one.
TEST_F(RemoteSysTest, TheProgramReadsTheCallersLine) {
  line_.arrive({'h', 'e', 'l', 'l', 'o', '\r'}, 5);
  EXPECT_EQ(run("SYS head -n 1"), core::kStatusDone);
  EXPECT_NE(sent().find("hello\r\nhello\r\n"), std::string::npos) << "the terminal's echo, then the program's";
}

// Each program would outlast the five-second bound: sleep by running 30 seconds, cat by waiting
// for input. Being cut short still counts as done, and a later command must work as before.
TEST_F(RemoteSysTest, ADroppedCarrierOrTheOperatorsEscEndsAProgramThatNeverEnds) {
  line_.carrier_at(0, 18);
  EXPECT_LT(timed_run("SYS sleep 30", core::kStatusDone).count(), 5000);
  // The carrier drop ended the first call, so a caller is set up afresh for the ESC case.
  become_remote_caller(1);
  type_at(18, 0x011B);
  EXPECT_LT(timed_run("SYS cat", core::kStatusDone).count(), 5000);
  EXPECT_EQ(run("echo still here"), core::kStatusDone);
  EXPECT_NE(sent().find("still here"), std::string::npos);
}

TEST_F(RemoteSysTest, ACallerWhoTypesNothingForTheIdleLimitEndsTheProgramAndTheCall) {
  constexpr uint64_t kTicksPerMinute = 1092;
  system_command_state().caller_idle_units = serial::units_lasting(10 * 60);
  // A key after eight minutes starts the ten again: the program ends at eighteen.
  line_.arrive({'x'}, 8 * kTicksPerMinute);
  const platform::TickTime start = clock.now();
  EXPECT_LT(timed_run("SYS cat", core::kStatusDone).count(), 5000);
  // Measured in simulated ticks: 8 + 10 minutes is 18 * 1092 = 19656 ticks, and the end must come
  // before 20748.
  const uint64_t waited = clock.now().ticks - start.ticks;
  EXPECT_GE(waited, 18 * kTicksPerMinute);
  EXPECT_LT(waited, 19 * kTicksPerMinute);
  EXPECT_TRUE(system_command_state().caller_timed_out);

  // Cleared by hand, so that the check below sees what the ESC run does and not the flag left by
  // the first run.
  system_command_state().caller_timed_out = false;
  type_at(18, 0x011B);
  EXPECT_LT(timed_run("SYS cat", core::kStatusDone).count(), 5000);
  EXPECT_FALSE(system_command_state().caller_timed_out) << "the operator's ESC is not the caller's silence";
}

TEST_F(RemoteSysTest, TheLineSetsThePaceOfAFloodAndNothingIsLost) {
  become_remote_caller(2);
  // One byte a tick: the program's output waits for the line.
  platform::TickTime next = clock.now();
  line_.transmit_ready_hook = [&] {
    const platform::TickTime now = clock.now();
    if (now >= next) {
      next.ticks = now.ticks + 1;
      return true;
    }
    // A line that is not ready books a wake for the tick when it will be, so that the waiting side
    // has something to resume it.
    gate.wake_at(platform::WakeSlot::Driver, clock.ns_at(next));
    return false;
  };
  const platform::TickTime start = clock.now();
  EXPECT_EQ(run("yes | head -c 6000"), core::kStatusDone);
  // 6000 bytes of "y" and LF are 3000 lines. The terminal turns LF into CR LF, making 9000 bytes
  // on the line; the first goes at once and the other 8999 wait a tick each.
  EXPECT_EQ(std::count(line_.sent.begin(), line_.sent.end(), 'y'), 3000);
  EXPECT_GE(clock.now().ticks - start.ticks, 8999u) << "every y and its CR LF, a tick each after the first";
}

}  // namespace
}  // namespace quorin::commands
