/*
 * Checks that a terminal session switches a terminal to raw mode and gives it back unchanged,
 * whichever way the program ends. The tests use a pseudo-terminal: settings are read from its
 * slave side and compared with those saved before, and the bytes written are read from its master
 * side and compared with the enter and restore sequences. Endings that kill a process run in a
 * forked child, which sends one byte through a pipe once its session is entered. The parent,
 * holding the pseudo-terminal open, then signals or waits for it and inspects what it left behind.
 */
#include "platform/terminal_session.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/renderer.h"
#include "support/param_names.h"

namespace quorin::platform {
namespace {

// ---- the sequences ----

// Each piece must appear, and in this order.
void expect_in_order(std::string_view s, std::initializer_list<std::string_view> pieces) {
  // Moves past each match, so pieces can neither overlap nor be found before an earlier one; other
  // text may stand between them.
  size_t at = 0;
  for (std::string_view p : pieces) {
    const size_t found = s.find(p, at);
    // A failed ASSERT returns from this helper only, and the calling test carries on.
    ASSERT_NE(found, std::string_view::npos) << "missing or out of order: " << testing::PrintToString(std::string(p));
    at = found + p.size();
  }
}

TEST(TerminalSessionSequences, FullEntersTheAlternateScreenThenTheKeyboardModes) {
  // The alternate screen must come first: terminals with the progressive keyboard protocol keep
  // separate keyboard flags for the two screens, so flags pushed earlier would belong to the main
  // one.
  expect_in_order(TerminalSession::enter_sequence(TerminalMode::Full),
                  {"\x1b[?1049h", "\x1b[?25l", "\x1b=", "\x1b[?1l", "\x1b[>4;2m", "\x1b[>1u"});
}

TEST(TerminalSessionSequences, FullRestorePopsKeyboardModesBeforeLeavingTheAlternateScreen) {
  const std::string_view r = TerminalSession::restore_sequence(TerminalMode::Full);
  // The reverse holds on the way out. \x1b[<u must pop the flags while the alternate screen, where
  // they were pushed, is still showing.
  expect_in_order(r, {"\x1b[<u", "\x1b[>4;0m", "\x1b>", "\x1b[?25h", "\x1b[0 q", "\x1b[?1049l"});
  EXPECT_NE(r.find("\x1b[?7h"), std::string_view::npos);  // autowrap back on
  EXPECT_NE(r.find("\x1b[0m"), std::string_view::npos);
}

TEST(TerminalSessionSequences, InputOnlyWritesNoEscapes) {
  EXPECT_EQ(TerminalSession::enter_sequence(TerminalMode::InputOnly), "");
  EXPECT_EQ(TerminalSession::restore_sequence(TerminalMode::InputOnly), "");
}

TEST(TerminalSession, NotATerminalDoesNothingAndSaysSo) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalSession s(fds[0], fds[1]);
  EXPECT_FALSE(s.enter(TerminalMode::Full));
  EXPECT_FALSE(s.enter(TerminalMode::InputOnly));
  EXPECT_FALSE(s.active());
  // Leaving is also tried on a session that was never entered.
  s.leave();
  close(fds[0]);
  close(fds[1]);
}

// ---- on a pseudo-terminal ----

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    // On failure both ends stay -1, which the tests catch by asserting on master before they go
    // on.
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  termios attrs() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  std::string drain() const {
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    // Collects output until 50 ms pass with nothing new, so even an empty result costs that long.
    // Reading also removes the bytes, so each call returns only what was written since the last
    // one.
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

bool same_termios(const termios& a, const termios& b) {
  // Compared field by field, because comparing the whole struct as memory would take in padding as
  // well.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TerminalSessionPty, FullModeIsRawAndLeaveRestores) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const termios before = pty.attrs();
  {
    TerminalSession s(pty.slave, pty.slave);
    ASSERT_TRUE(s.enter(TerminalMode::Full));
    const termios raw = pty.attrs();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(pty.drain(), TerminalSession::enter_sequence(TerminalMode::Full));

    // The refused session must write nothing and restore nothing. It is destroyed before the first
    // one, and the exact comparison after the block would show a second restore sequence.
    TerminalSession second(pty.slave, pty.slave);
    EXPECT_FALSE(second.enter(TerminalMode::Full));  // one session at a time
  }
  // There was no call to leave(); the destructor did the work at the end of the block.
  EXPECT_TRUE(same_termios(pty.attrs(), before));
  EXPECT_EQ(pty.drain(), TerminalSession::restore_sequence(TerminalMode::Full));
}

TEST(TerminalSessionPty, InputOnlyKeepsOutputProcessing) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const termios before = pty.attrs();
  TerminalSession s(pty.slave, pty.slave);
  ASSERT_TRUE(s.enter(TerminalMode::InputOnly));
  const termios t = pty.attrs();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & IXON, 0u);
  // Output flags stay untouched, so ordinary printed lines still get their newline handling.
  EXPECT_EQ(t.c_oflag, before.c_oflag);
  s.leave();
  EXPECT_TRUE(same_termios(pty.attrs(), before));
  EXPECT_EQ(pty.drain(), "");
}

TEST(TerminalSessionPty, SuspendAndResumeAroundAChildProgram) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const termios before = pty.attrs();
  TerminalSession s(pty.slave, pty.slave);
  ASSERT_TRUE(s.enter(TerminalMode::Full));
  pty.drain();
  // Clears the flag, so the true seen after resume() can only come from what happens below.
  TerminalSession::take_changed();

  s.suspend();
  EXPECT_TRUE(same_termios(pty.attrs(), before));
  EXPECT_EQ(pty.drain(), TerminalSession::restore_sequence(TerminalMode::Full));
  EXPECT_FALSE(s.active());

  s.resume();
  EXPECT_EQ(pty.attrs().c_lflag & ICANON, 0u);
  EXPECT_EQ(pty.drain(), TerminalSession::enter_sequence(TerminalMode::Full));
  EXPECT_TRUE(TerminalSession::take_changed());  // the renderer will redraw everything
  // Reading the flag also clears it.
  EXPECT_FALSE(TerminalSession::take_changed());
  s.leave();
  EXPECT_TRUE(same_termios(pty.attrs(), before));
}

TEST(TerminalSessionPty, WindowChangeRaisesTheChangeFlagForTheRenderer) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalSession s(pty.slave, pty.slave);
  ASSERT_TRUE(s.enter(TerminalMode::Full));
  TerminalSession::take_changed();

  VideoMemory video;
  VirtualClock clock;
  Renderer renderer(video, clock, OutputSink::to_fd(pty.slave));
  // flush() asks this function whether the terminal changed and, if so, takes the size anew. The
  // session's signal handling and the renderer meet only through this flag.
  renderer.set_change_check(&TerminalSession::take_changed);
  renderer.flush();
  EXPECT_EQ(renderer.size(), (TerminalSize{80, 25}));

  winsize ws{};
  ws.ws_col = 60;
  ws.ws_row = 20;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  raise(SIGWINCH);  // the kernel sends it to the pty's foreground group; this process is not it
  // Throws away the first frame, so the search below sees only what the next flush writes.
  pty.drain();
  renderer.flush();
  EXPECT_EQ(renderer.size(), (TerminalSize{60, 20}));
  EXPECT_TRUE(renderer.too_small());
  EXPECT_NE(pty.drain().find("60x20."), std::string::npos);
  s.leave();
}

// ---- every way out, in a child process whose terminal is the pty ----

enum class Exit { Signal, Crash, Abort, ExitCall, Return };

struct ExitRow {
  const char* name;
  TerminalMode mode;
  Exit how;
  // The parent sends it in Signal rows, and in Signal and Abort rows it must also be what ended
  // the child. The rows that exit normally carry 0.
  int sig;
};
using ::quorin::test::PrintTo;

// Rows print by name, which keeps the test names that ctest lists short.
void PrintTo(const ExitRow& row, std::ostream* os) { *os << row.name; }

constexpr ExitRow kExits[] = {
    {"sigterm", TerminalMode::Full, Exit::Signal, SIGTERM},
    {"sighup", TerminalMode::Full, Exit::Signal, SIGHUP},
    {"sigint", TerminalMode::Full, Exit::Signal, SIGINT},
    {"sigquit", TerminalMode::Full, Exit::Signal, SIGQUIT},
    {"segv", TerminalMode::Full, Exit::Crash, SIGSEGV},
    {"abort", TerminalMode::Full, Exit::Abort, SIGABRT},
    {"sigusr1", TerminalMode::Full, Exit::Signal, SIGUSR1},
    {"sigalrm", TerminalMode::Full, Exit::Signal, SIGALRM},
    {"sigxfsz", TerminalMode::Full, Exit::Signal, SIGXFSZ},
    {"sigpipe", TerminalMode::Full, Exit::Signal, SIGPIPE},
    {"exit_call", TerminalMode::Full, Exit::ExitCall, 0},
    {"normal_return", TerminalMode::Full, Exit::Return, 0},
    {"input_only_sigterm", TerminalMode::InputOnly, Exit::Signal, SIGTERM},
    {"input_only_exit_call", TerminalMode::InputOnly, Exit::ExitCall, 0},
};

// Runs in the forked child and never returns to the test code. Exit codes 3 to 6 mark which step
// failed, and 0 is the expected end for the rows that exit or return.
[[noreturn]] void child_main(const ExitRow& row, int slave, int ready) {
  // Whatever the test runner inherited (a background job ignores SIGINT and SIGQUIT), start clean.
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1, SIGALRM, SIGXFSZ, SIGPIPE}) {
    signal(s, SIG_DFL);
  }
  // The crash and abort rows would otherwise be able to leave core files behind.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  {
    // The inner block matters for Exit::Return: break leaves it and runs the session's destructor,
    // which the _exit at the end would skip.
    TerminalSession session(slave, slave);
    if (!session.enter(row.mode)) _exit(3);
    // Sent only after enter() succeeded, so the parent cannot signal a child whose session is not
    // yet in place.
    if (write(ready, "r", 1) != 1) _exit(4);
    switch (row.how) {
      case Exit::Signal:
        for (;;) pause();
      case Exit::Crash: {
        // A real fault (not a raise): a store to a page that may not be touched.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The store that follows goes through a volatile pointer, which keeps the compiler from
        // dropping it.
        if (page == MAP_FAILED) _exit(6);
        *static_cast<volatile int*>(page) = 1;
        _exit(5);
      }
      case Exit::Abort:
        std::abort();
      case Exit::ExitCall:
        // std::exit does not unwind the stack, so the session's destructor does not run and the
        // restore has to happen during exit processing.
        std::exit(0);
      case Exit::Return:
        break;
    }
  }
  _exit(0);
}

class TerminalSessionExit : public testing::TestWithParam<ExitRow> {};

TEST_P(TerminalSessionExit, RestoresTheTerminal) {
  const ExitRow& row = GetParam();
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const termios before = pty.attrs();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  std::fflush(nullptr);  // else a child's exit() writes the parent's buffered output again
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    child_main(row, pty.slave, ready[1]);
  }
  // With the parent's copy of the write end closed, the read below returns 0 if the child dies
  // early, instead of waiting forever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not enter the session";
  close(ready[0]);
  // Only in these rows is the child sure to be still waiting in pause(); in the others it may have
  // ended and restored the terminal already.
  if (row.how == Exit::Signal) {
    EXPECT_EQ(pty.attrs().c_lflag & ICANON, 0u) << "the child's mode is in force";
    kill(pid, row.sig);
  }

  int status = 0;
  // Looks every 10 ms and gives up after about five seconds, so a child stuck in its handler fails
  // the test and does not hang it.
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited > 500) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the child did not end";
    }
    usleep(10'000);
  }
  if (row.how == Exit::Signal || row.how == Exit::Abort) {
    // The child must die of the signal itself, not exit with a code, so that whoever started it
    // sees the true cause.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), row.sig) << "the signal's own action follows the restore";
  } else if (row.how == Exit::Crash) {
    // The default action, or a sanitizer's report chained after the restore.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  EXPECT_TRUE(same_termios(pty.attrs(), before));
  const std::string written = pty.drain();
  const std::string_view enter = TerminalSession::enter_sequence(row.mode);
  const std::string_view restore = TerminalSession::restore_sequence(row.mode);
  EXPECT_EQ(written.rfind(enter, 0), 0u);
  EXPECT_TRUE(written.ends_with(restore)) << testing::PrintToString(written);
  // These endings can cut an escape sequence in half. CAN (0x18) makes the terminal drop the
  // unfinished one, so that the restore is not swallowed as part of it.
  if (row.mode == TerminalMode::Full && (row.how == Exit::Signal || row.how == Exit::Crash || row.how == Exit::Abort)) {
    EXPECT_NE(written.find(std::string("\x18") + std::string(restore)), std::string::npos) << "CAN before the restore";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalSessionExit, testing::ValuesIn(kExits),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalSessionStop, GivesTheTerminalBackWhileStopped) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const termios before = pty.attrs();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);  // else a child's exit() writes the parent's buffered output again
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    // Holding the test runner's output open would make it wait for this child.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // A group of its own, with its parent in another group of the session, is never orphaned:
    // the kernel would drop the stop signal of an orphaned group (a test run from a detached job).
    setpgid(0, 0);
    // Default actions are set first, since the child inherits whatever the test runner had,
    // ignored signals included.
    signal(SIGTSTP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    TerminalSession session(pty.slave, pty.slave);
    if (!session.enter(TerminalMode::Full)) _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    for (;;) pause();
  }
  // A failed check must not leave the child behind.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    // Runs also when an ASSERT returns from the test early. SIGKILL works on a stopped process
    // too, which SIGTERM would not end until it was continued.
    ~Reaper() {
      if (reaped) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  pty.drain();

  kill(pid, SIGTSTP);
  int status = 0;
  pid_t waited = 0;
  for (int i = 0; i < 500 && waited == 0; ++i) {
    // WUNTRACED makes waitpid report a child that has stopped; without it only an ended one would
    // count. The wait lasts about five seconds at most.
    waited = waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (waited == 0) usleep(10'000);
  }
  ASSERT_EQ(waited, pid) << "the child did not stop";
  EXPECT_TRUE(WIFSTOPPED(status));
  // Checked while the child is stopped, when a shell would be using the terminal.
  EXPECT_TRUE(same_termios(pty.attrs(), before));
  EXPECT_TRUE(pty.drain().ends_with(TerminalSession::restore_sequence(TerminalMode::Full)));

  kill(pid, SIGCONT);
  std::string again;
  // Nothing tells the parent when the child has entered again, so output is gathered until it is
  // as long as the enter sequence. An empty drain takes 50 ms, which puts the limit at about 20
  // seconds.
  for (int i = 0; i < 400 && again.size() < TerminalSession::enter_sequence(TerminalMode::Full).size(); ++i) {
    again += pty.drain();
  }
  EXPECT_EQ(again, TerminalSession::enter_sequence(TerminalMode::Full));
  EXPECT_EQ(pty.attrs().c_lflag & ICANON, 0u);

  // A stop and a continue must not cost the session its cleanup: a signal that ends the child
  // still has to restore the terminal.
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The process id may be given to another process once it has been waited for, so the destructor
  // must not signal it any more.
  reaper.reaped = true;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(same_termios(pty.attrs(), before));
}

}  // namespace
}  // namespace quorin::platform
