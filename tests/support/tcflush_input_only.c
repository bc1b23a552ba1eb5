// Preloaded into lrzsz's sx and rx in the transfer tests and benchmarks. lrzsz ends a transfer with
// tcflush(fd, TCIOFLUSH); on a pseudo-terminal the output queue may still hold its last ACK, which
// the flush throws away before the daemon on the other side has read it, and QUORIN's sender then
// waits out its whole answer time for nothing. Only the input is flushed here.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <termios.h>

int tcflush(int fd, int queue) {
  static int (*real_tcflush)(int, int);
  if (real_tcflush == 0) {
    void* symbol = dlsym(RTLD_NEXT, "tcflush");
    memcpy(&real_tcflush, &symbol, sizeof real_tcflush);
  }
  if (queue == TCOFLUSH) return 0;
  if (queue == TCIOFLUSH) queue = TCIFLUSH;
  return real_tcflush(fd, queue);
}
