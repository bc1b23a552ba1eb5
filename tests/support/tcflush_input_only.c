// Preloaded into lrzsz's sx and rx in the transfer tests and benchmarks. lrzsz ends a transfer with
// tcflush(fd, TCIOFLUSH); on a pseudo-terminal the output queue may still hold its last ACK, which
// the flush throws away before the daemon on the other side has read it, and QUORIN's sender then
// waits out its whole answer time for nothing. Only the input is flushed here.
//
// rx also flushes its input (ioctl TCFLSH) right after every ACK it sends. On a pseudo-terminal a
// fast sender's next block can be there already (on a serial line it would still be on the wire),
// and rx then times out on a block it threw away. With QUORIN_TCFLUSH_KEEP_INPUT set, input
// flushes are left out as well; the clean-line tests and the benchmark set it, the noisy-line
// tests do not.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

static int keep_input(void) { return getenv("QUORIN_TCFLUSH_KEEP_INPUT") != 0; }

int tcflush(int fd, int queue) {
  static int (*real_tcflush)(int, int);
  if (real_tcflush == 0) {
    void* symbol = next_symbol("tcflush");
    memcpy(&real_tcflush, &symbol, sizeof real_tcflush);
  }
  if (queue == TCOFLUSH || keep_input()) return 0;
  if (queue == TCIOFLUSH) queue = TCIFLUSH;
  return real_tcflush(fd, queue);
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real_ioctl)(int, unsigned long, ...);
  if (real_ioctl == 0) {
    void* symbol = next_symbol("ioctl");
    memcpy(&real_ioctl, &symbol, sizeof real_ioctl);
  }
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == TCFLSH) {
    const long queue = (long)arg;
    if (queue == TCOFLUSH || keep_input()) return 0;
    if (queue == TCIOFLUSH) arg = (void*)(long)TCIFLUSH;
  }
  return real_ioctl(fd, request, arg);
}
