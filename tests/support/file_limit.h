// A full disk as a program meets it: `body` runs in a child process whose files cannot grow past
// `bytes` (a write beyond fails with EFBIG instead of raising SIGXFSZ). True when the child's
// `body` returned true.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace quorin::test {

template <typename Body>
bool holds_with_file_limit(rlim_t bytes, Body body) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorin::test
