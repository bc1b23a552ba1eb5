/*
 * Turns a stop signal into a pending number and a byte in a pipe that an idle gate polls. The
 * handler stores the number before it writes, so whoever the byte wakes finds it; the gate's
 * source then empties the pipe and asks for an immediate wake. The state is file-wide, so one gate
 * is served until remove().
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/terminal_session.h"
#include "platform/unique_fd.h"

namespace quorin::platform {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT};
constexpr size_t kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t g_pending = 0;
// The handler's byte goes in at write_end and wakes the idle gate at read_end.
UniqueFd g_read_end;
UniqueFd g_write_end;
IdleGate* g_gate = nullptr;
int g_source = 0;
struct sigaction g_old[kStopCount] = {};
// False for a signal left ignored, so remove() does not touch its action.
bool g_installed[kStopCount] = {};

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  if (g_pending != 0) {
    // The program did not end on the first: end now, as the signal would have.
    TerminalSession::restore_for_signal();
    // The signal is blocked while its handler runs, so the raised one takes effect when the
    // handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
  }
  g_pending = sig;
  const char byte = 1;
  if (g_write_end.valid()) {
    [[maybe_unused]] const ssize_t n = write(g_write_end.get(), &byte, 1);
  }
  errno = saved_errno;
}

void drain_pipe() {
  char buffer[64];
  while (g_read_end.valid() && read(g_read_end.get(), buffer, sizeof buffer) > 0) {
  }
}

void close_pipe() {
  g_read_end.reset();
  g_write_end.reset();
}

}  // namespace

bool StopSignals::install(IdleGate& gate) {
  if (g_gate != nullptr) return true;
  int ends[2];
  // Non-blocking, so a full pipe cannot hang the handler and drain_pipe() stops once the pipe is
  // empty.
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_read_end = UniqueFd(ends[0]);
  g_write_end = UniqueFd(ends[1]);
  g_gate = &gate;
  g_source = gate.add_source(IdleSource{g_read_end.get(), [] { return static_cast<short>(POLLIN); }, [] {
                                          drain_pipe();
                                          // A stop that waits keeps the program from sleeping.
                                          if (g_pending != 0 && g_gate != nullptr)
                                            g_gate->wake_at(WakeSlot::Stop, g_gate->clock().monotonic_ns());
                                        }});
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // Holds back the other stop signals too, so none can cut in between the handler's test and its
  // store of g_pending.
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kStopCount; ++i) {
    sigaction(kStopSignals[i], nullptr, &g_old[i]);
    // nohup, or a shell without job control: what the parent ignores stays ignored.
    const bool ignored = g_old[i].sa_handler == SIG_IGN && (g_old[i].sa_flags & SA_SIGINFO) == 0;
    if (ignored) continue;
    sigaction(kStopSignals[i], &sa, nullptr);
    g_installed[i] = true;
  }
  return true;
}

void StopSignals::remove() {
  // Handlers go first: one running later would write to a closed pipe.
  for (size_t i = 0; i < kStopCount; ++i) {
    if (g_installed[i]) sigaction(kStopSignals[i], &g_old[i], nullptr);
    g_installed[i] = false;
  }
  if (g_gate != nullptr) g_gate->remove_source(g_source);
  g_gate = nullptr;
  close_pipe();
  g_pending = 0;
}

int StopSignals::pending() { return g_pending; }

void StopSignals::end_by(int sig) {
  TerminalSession::restore_for_signal();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if the raise did not end the process; SIGTERM (15) gives status 143.
  _exit(128 + sig);
}

}  // namespace quorin::platform
