#include "platform/terminal_session.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace quorin::platform {

namespace {

// Alternate screen first: kitty keeps a keyboard-flag stack per screen, so the push and the pop
// must happen on the alternate one.
constexpr std::string_view kEnterFull =
    "\x1b[?1049h"  // alternate screen
    "\x1b[?25l"    // cursor hidden until placed
    "\x1b[?7l"     // no autowrap: writing the last column never scrolls
    "\x1b="        // application keypad
    "\x1b[?1l"     // normal cursor keys
    "\x1b[>4;2m"   // xterm modifyOtherKeys level 2
    "\x1b[>1u";    // kitty: push the disambiguate flag

// CAN first (only the signal path writes it): it aborts a sequence the program was cut off in.
constexpr std::string_view kRestoreFullWithCan =
    "\x18"
    "\x1b[<u"      // kitty: pop our flags
    "\x1b[>4;0m"   // modifyOtherKeys off
    "\x1b>"        // normal keypad
    "\x1b[?7h"     // autowrap on
    "\x1b[0m"      // default rendition
    "\x1b[?25h"    // cursor shown
    "\x1b[0 q"     // the terminal's own cursor shape
    "\x1b[?1049l";  // main screen

// Every signal whose default action ends the program: any of them may come from outside (kill,
// a file size or CPU limit), and none may leave the user's terminal raw.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                 SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                 SIGPIPE, SIGSYS, SIGTRAP, SIGPWR, SIGIO, SIGSTKFLT};
constexpr int kHandledSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                   SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                   SIGPIPE, SIGSYS, SIGTRAP, SIGPWR, SIGIO, SIGSTKFLT, SIGWINCH, SIGTSTP};
constexpr size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// Everything the handlers read, set up before they are installed.
struct SessionState {
  volatile sig_atomic_t active = 0;  // the terminal is in our mode and must be restored
  pid_t owner = 0;                   // a forked child that exits must not restore its parent's terminal
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  termios ours{};
  std::string_view enter;
  std::string_view restore_with_can;
  struct sigaction old_actions[kHandledCount] = {};
  bool installed[kHandledCount] = {};
};

SessionState g_state;
std::atomic<bool> g_changed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the change flag is set from a signal handler");
bool g_atexit_registered = false;

// write(2) until done; a descriptor sharing O_NONBLOCK with the keyboard may say EAGAIN.
void write_fully(int fd, std::string_view bytes) {
  int stalls = 0;
  while (!bytes.empty()) {
    const ssize_t n = retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < 50) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return;
  }
}

void set_termios(const termios& t) { retry_eintr([&] { return tcsetattr(g_state.in_fd, TCSANOW, &t); }); }

// Async-signal-safe: reads only the precomputed state.
void restore_terminal(bool with_can) {
  if (!g_state.active || getpid() != g_state.owner) return;
  g_state.active = 0;
  std::string_view bytes = g_state.restore_with_can;
  if (!with_can && !bytes.empty()) bytes.remove_prefix(1);
  write_fully(g_state.out_fd, bytes);
  set_termios(g_state.saved);
}

void reenter_terminal() {
  set_termios(g_state.ours);
  write_fully(g_state.out_fd, g_state.enter);
  g_state.active = 1;
  g_changed.store(true);
}

size_t slot_of(int sig) {
  for (size_t i = 0; i < kHandledCount; ++i) {
    if (kHandledSignals[i] == sig) return i;
  }
  return kHandledCount;
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal(true);
  // Hand the signal on to what was there before (the default action: terminate, or dump core).
  // The signal stays blocked until this handler returns, and is delivered then.
  const size_t slot = slot_of(sig);
  if (slot < kHandledCount) sigaction(sig, &g_state.old_actions[slot], nullptr);
  raise(sig);
  errno = saved_errno;
}

void on_winch(int) { g_changed.store(true); }

void install_handler(size_t slot, void (*handler)(int));

// A stop from outside (raw mode keeps Ctrl-Z from making one): give the terminal back while
// stopped, and take it again on continuing.
void on_stop(int sig) {
  const int saved_errno = errno;
  const bool was_active = g_state.active && getpid() == g_state.owner;
  restore_terminal(true);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until SIGCONT
  install_handler(slot_of(sig), on_stop);
  if (was_active) reenter_terminal();
  errno = saved_errno;
}

void install_handler(size_t slot, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = kHandledSignals[slot] == SIGWINCH ? SA_RESTART : 0;
  sigaction(kHandledSignals[slot], &sa, nullptr);
}

void install_handlers() {
  for (size_t i = 0; i < kHandledCount; ++i) {
    const int sig = kHandledSignals[i];
    sigaction(sig, nullptr, &g_state.old_actions[i]);
    // A signal the parent told us to ignore (nohup, a shell without job control) stays ignored.
    const bool ignored = g_state.old_actions[i].sa_handler == SIG_IGN && !(g_state.old_actions[i].sa_flags & SA_SIGINFO);
    if (ignored && sig != SIGWINCH) continue;
    install_handler(i, sig == SIGWINCH ? on_winch : sig == SIGTSTP ? on_stop : on_fatal_signal);
    g_state.installed[i] = true;
  }
}

void remove_handlers() {
  for (size_t i = 0; i < kHandledCount; ++i) {
    if (!g_state.installed[i]) continue;
    sigaction(kHandledSignals[i], &g_state.old_actions[i], nullptr);
    g_state.installed[i] = false;
  }
}

// Keeps the handlers out while the state they read is being changed.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kHandledSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

void restore_at_exit() { restore_terminal(false); }

termios mode_termios(const termios& saved, TerminalMode mode) {
  termios t = saved;
  if (mode == TerminalMode::Full) {
    cfmakeraw(&t);
  } else {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

std::string_view TerminalSession::enter_sequence(TerminalMode mode) {
  return mode == TerminalMode::Full ? kEnterFull : std::string_view();
}

std::string_view TerminalSession::restore_sequence(TerminalMode mode) {
  return mode == TerminalMode::Full ? kRestoreFullWithCan.substr(1) : std::string_view();
}

bool TerminalSession::take_changed() { return g_changed.exchange(false); }

void TerminalSession::restore_for_signal() { restore_terminal(true); }

bool TerminalSession::enter(TerminalMode mode) {
  if (entered_ || g_state.active) return false;
  if (!isatty(in_fd_) || (mode == TerminalMode::Full && !isatty(out_fd_))) return false;
  termios saved{};
  if (tcgetattr(in_fd_, &saved) != 0) return false;
  {
    SignalBlock block;
    g_state.owner = getpid();
    g_state.in_fd = in_fd_;
    g_state.out_fd = out_fd_;
    g_state.saved = saved;
    g_state.ours = mode_termios(saved, mode);
    g_state.enter = enter_sequence(mode);
    g_state.restore_with_can = mode == TerminalMode::Full ? kRestoreFullWithCan : std::string_view();
    if (!g_atexit_registered) {
      std::atexit(restore_at_exit);
      g_atexit_registered = true;
    }
    install_handlers();
    set_termios(g_state.ours);
    write_fully(out_fd_, g_state.enter);
    g_state.active = 1;
  }
  mode_ = mode;
  entered_ = true;
  suspended_ = false;
  return true;
}

void TerminalSession::leave() {
  if (!entered_) return;
  SignalBlock block;
  restore_terminal(false);
  remove_handlers();
  entered_ = false;
  suspended_ = false;
}

void TerminalSession::suspend() {
  if (!entered_ || suspended_) return;
  SignalBlock block;
  restore_terminal(false);
  suspended_ = true;
}

void TerminalSession::resume() {
  if (!entered_ || !suspended_) return;
  SignalBlock block;
  // The child may have left the terminal in any state; take the user's settings as saved at enter.
  reenter_terminal();
  suspended_ = false;
}

}  // namespace quorin::platform
