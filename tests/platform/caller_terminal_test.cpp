// A program run for a remote caller: real children on a pseudo-terminal, their output taken at the
// pace the caller's side sets, their input from it, and their end when it says so.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/idle.h"
#include "platform/pc.h"

namespace quorin::platform {
namespace {

class CallerTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { install_pc(clock_, gate_); }
  void TearDown() override { pc() = Pc{}; }

  // Runs `words` with the caller's side below; `room` bytes at most are taken per send.
  CommandResult run(std::vector<std::string> words, size_t room = 4096) {
    side_.send = [this, room](std::span<const uint8_t> bytes) {
      const size_t n = std::min(bytes.size(), room);
      output_.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      return n;
    };
    side_.receive = [this] {
      if (typed_at_ >= typed_.size() || output_.find(type_after_) == std::string::npos) return -1;
      return static_cast<int>(static_cast<uint8_t>(typed_[typed_at_++]));
    };
    side_.must_end = [this] { return !end_after_.empty() && output_.find(end_after_) != std::string::npos; };
    CommandOptions options;
    options.program_words = std::move(words);
    options.caller = &side_;
    return run_command("", options);
  }

  RealClock clock_;
  IdleGate gate_{clock_};
  CallerSide side_;
  std::string output_;
  std::string typed_;
  size_t typed_at_ = 0;
  std::string type_after_;
  std::string end_after_;
};

TEST_F(CallerTerminalTest, OutputGoesToTheCallerAndTheCallersKeysToTheProgram) {
  typed_ = "abc\r";
  type_after_ = "hi";
  end_after_ = "abc\r\nabc\r\n";  // the terminal's echo, then cat's
  const CommandResult r = run({"/bin/sh", "-c", "echo hi; cat"});
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(output_.rfind("hi\r\n", 0), 0u) << output_;
}

TEST_F(CallerTerminalTest, AFloodWaitsForTheCallerAndNothingIsLost) {
  const CommandResult r = run({"/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\0' y; echo; echo done"}, 7);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(std::count(output_.begin(), output_.end(), 'y'), 200000);
  EXPECT_NE(output_.find("\r\ndone\r\n"), std::string::npos);
}

TEST_F(CallerTerminalTest, AProgramThatIgnoresTheHangUpIsKilled) {
  end_after_ = "ready";
  const auto start = std::chrono::steady_clock::now();
  const CommandResult r = run({"/bin/sh", "-c", "trap '' HUP; echo ready; while :; do sleep 1; done"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(CallerTerminalTest, AProgramThatIsNotThereIsNotStarted) {
  const CommandResult r = run({"no-such-program-quorin"});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.interpreter, "no-such-program-quorin");
}

}  // namespace
}  // namespace quorin::platform
