// The signals that end a program from outside (SIGHUP when its terminal goes, SIGTERM, SIGINT)
// taken as a request to end: the handler only notes the signal and writes a byte to a pipe the
// idle wait watches, and the program ends from its own loop once it has closed its files. A
// second such signal while the first still waits ends the program at once, as the default action
// would, with the terminal given back.
#pragma once

#include "platform/idle.h"

namespace quorin::platform {

class StopSignals {
 public:
  // Installs the handlers (a signal the parent ignores stays ignored) and lets `gate` wake for
  // the pipe. Install after the terminal session is entered: these handlers replace its own for
  // the three signals. False when the pipe cannot be made (the handlers are then not installed).
  static bool install(IdleGate& gate);
  // Puts the actions found at install back and stops watching the pipe.
  static void remove();
  // The signal that waits to end the program, 0 while none does.
  static int pending();
  // Ends the process by `sig`'s default action, so that the parent sees which signal ended it.
  [[noreturn]] static void end_by(int sig);
};

}  // namespace quorin::platform
