#include "platform/deferred_signals.h"

#include <pthread.h>

namespace quorin::platform {

namespace {

// Raised by the program's own faults, at the instruction that faults: blocking them would not
// defer them, only turn them into an unexplained death.
constexpr int kSynchronousSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ};

}  // namespace

DeferredSignals::DeferredSignals() {
  sigset_t all;
  sigfillset(&all);
  for (int sig : kSynchronousSignals) sigdelset(&all, sig);
  pthread_sigmask(SIG_BLOCK, &all, &old_mask_);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &old_xfsz_);
}

DeferredSignals::~DeferredSignals() {
  sigaction(SIGXFSZ, &old_xfsz_, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace quorin::platform
