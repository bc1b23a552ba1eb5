// The ending signals taken as a request: noted, waking the idle wait, and a second one ending the
// process at once. Each case runs in a child, so the test process keeps its own handlers.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/clock.h"

namespace quorin::platform {
namespace {

// What the child found, as its exit status; the second signal should end it before that.
enum ChildResult { kNotNoted = 1, kSlept = 2, kSurvivedTheSecond = 3 };

[[noreturn]] void child(int sig) {
  // As a program starts: whatever a test before this one left set or blocked does not count.
  signal(sig, SIG_DFL);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  VirtualClock clock;
  IdleGate gate(clock);
  if (!StopSignals::install(gate)) _exit(10);
  raise(sig);
  if (StopSignals::pending() != sig) _exit(kNotNoted);
  // A request that waits keeps the gate from sleeping, even with a moment far ahead.
  gate.wake_at(WakeSlot::Pause, clock.monotonic_ns() + 3'600'000'000'000ULL);
  const uint64_t before = clock.monotonic_ns();
  gate.block();
  if (clock.monotonic_ns() != before) _exit(kSlept);
  raise(sig);
  _exit(kSurvivedTheSecond);
}

TEST(StopSignals, TheFirstIsNotedAndWakesTheWaitTheSecondEndsTheProcess) {
  for (const int sig : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

TEST(StopSignals, ASignalTheParentIgnoresStaysIgnored) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGTERM, SIG_IGN);
    VirtualClock clock;
    IdleGate gate(clock);
    StopSignals::install(gate);
    raise(SIGTERM);
    _exit(StopSignals::pending() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorin::platform
