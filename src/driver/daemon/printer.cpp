/*
 * Sends printer bytes one at a time to a file or to a shell command's input. The target is opened
 * on first use and again after a failure or the command's end, so put() and ready() both go
 * through open(). `fd_` and `child_` belong together: a file has no child.
 */
#include "driver/daemon/printer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "driver/daemon/line_io.h"

namespace quorin::driver {

Printer::Printer(std::string target) : target_(std::move(target)) {}

Printer::~Printer() { close(); }

std::string Printer::describe() const {
  if (target_.empty()) return "none";
  if (target_[0] == '|') return "pipe " + target_.substr(1);
  return "file " + target_;
}

bool Printer::open() {
  if (fd_.valid()) return true;
  if (target_.empty()) return false;
  if (target_[0] != '|') {
    fd_ = UniqueFd(::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    return fd_.valid();
  }
  auto [read_end, write_end] = open_pipe(O_CLOEXEC);
  if (!read_end.valid()) return false;
  // If the fork fails, both pipe ends close as they go out of scope.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(read_end.get(), STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execl("/bin/sh", "sh", "-c", target_.c_str() + 1, static_cast<char*>(nullptr));
    // Reached only when the shell cannot be started; _exit skips the exit handlers copied from the
    // daemon.
    _exit(127);
  }
  // While the daemon held a read end, writes would not fail after the command exits.
  read_end.reset();
  // A command that stops reading makes the printer busy, never the daemon stuck.
  fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
  fd_ = std::move(write_end);
  child_ = pid;
  return true;
}

void Printer::close() {
  // Closing the pipe first gives the command its end of input; waiting before that could last
  // forever.
  fd_.reset();
  if (child_ > 0) retry_eintr([&] { return waitpid(child_, nullptr, 0); });
  child_ = -1;
}

bool Printer::ready() {
  if (!open()) return false;
  if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == child_) {
    // The command ended: the next use starts it again.
    child_ = -1;
    close();
    return open();
  }
  return true;
}

bool Printer::put(uint8_t byte) {
  if (!ready()) return false;
  const ssize_t n = retry_eintr([&] { return ::write(fd_.get(), &byte, 1); });
  if (n == 1) return true;
  // The pipe is full: the byte was not taken, and the printer stays open for another try.
  if (n < 0 && errno == EAGAIN) return false;
  close();
  return false;
}

}  // namespace quorin::driver
