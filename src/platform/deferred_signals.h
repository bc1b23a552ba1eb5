// A stretch of work that a signal must not cut in two, such as writing a copy of a file and
// renaming it over the original: the asynchronous signals wait until it is done, and a limit on
// the size of files (ulimit -f) makes the write fail with EFBIG instead of killing the program
// with its half-written copy left behind.
#pragma once

#include <signal.h>

namespace quorin::platform {

class DeferredSignals {
 public:
  DeferredSignals();
  // A signal that came meanwhile is delivered here, once the work is whole.
  ~DeferredSignals();
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;

 private:
  sigset_t old_mask_;
  struct sigaction old_xfsz_{};
};

}  // namespace quorin::platform
