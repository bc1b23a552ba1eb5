// Runs the real quorincom in the foreground with a private socket folder, and plays the far end
// of its pseudo-terminal lines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_launch.h"
#include "support/temp_folder.h"

namespace quorin::test {

inline std::string run_capture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Runs one of the package's programs in place of this (forked) process.
[[noreturn]] inline void exec_program(const std::string& name, std::vector<std::string> args) {
  std::string path = std::string(QUORIN_BIN_DIR) + "/" + name;
  std::vector<char*> argv = {path.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Polls `done` every few milliseconds for up to `seconds`.
inline bool eventually(const std::function<bool()>& done, double seconds = 3.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The far end of a line: a pseudo-terminal's slave (or any device path) opened raw.
class FarEnd {
 public:
  FarEnd() = default;
  explicit FarEnd(const std::string& path) { open(path); }
  ~FarEnd() { close(); }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  bool open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
    return true;
  }
  // Takes over a descriptor the test opened itself (a pty master).
  void adopt(int fd) {
    close();
    fd_ = fd;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  void write_all(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
        continue;
      }
      // A full pty: waiting for room rather than a fixed nap, which would cap a bench's stream
      // at one buffer a millisecond.
      pollfd room{fd_, POLLOUT, 0};
      ::poll(&room, 1, 100);
    }
  }
  void write_text(const std::string& s) { write_all(std::vector<uint8_t>(s.begin(), s.end())); }
  // Reads until `count` bytes came or `seconds` passed.
  std::vector<uint8_t> read_bytes(size_t count, double seconds = 3.0) {
    std::vector<uint8_t> got;
    eventually([&] {
      uint8_t buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd_, buf, std::min(sizeof(buf), count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
        if (got.size() >= count) break;
      }
      return got.size() >= count;
    }, seconds);
    return got;
  }

 private:
  int fd_ = -1;
};

class DaemonProcess {
 public:
  // Starts quorincom --foreground with `args`; the socket folder is private to this object.
  bool start(const std::vector<std::string>& args) {
    folder_ = quorin::test::TempFolder("quorincom-test");
    setenv("QUORINCOM_DIR", (folder_ / "sock").c_str(), 1);
    std::vector<std::string> all = {"--foreground"};
    all.insert(all.end(), args.begin(), args.end());
    ChildLaunch launch(std::string(QUORIN_BIN_DIR) + "/quorincom", all);
    launch.prepare();
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      ::close(out[0]);
      // The program must hold nothing of the test's own (a pty master above all).
      close_range(3, ~0U, 0);
      launch.exec();
    }
    ::close(out[1]);
    out_fd_ = out[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    // It prints its status once it serves.
    return eventually([&] {
      read_output();
      return output_.find("pid: ") != std::string::npos;
    }, 5.0);
  }
  ~DaemonProcess() { stop(); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    folder_ = quorin::test::TempFolder();
  }

  // The path the daemon printed for port n (1..4) when it is a pseudo-terminal.
  std::string pty_of(int n) const {
    const std::string key = "COM" + std::to_string(n) + ": pty ";
    const size_t at = output_.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return output_.substr(start, output_.find_first_of(" \n", start) - start);
  }
  // Asks this daemon, whichever one the environment names now.
  std::string status() const {
    return run_capture("QUORINCOM_DIR=" + (folder_ / "sock").string() + " " + QUORIN_BIN_DIR + "/quorincom --status");
  }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  // CPU time the daemon used so far, in clock ticks of /proc.
  long cpu_ticks() const {
    std::string path = "/proc/" + std::to_string(pid_) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return -1;
    char buf[1024] = {};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    std::string text(buf, n);
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  }

 private:
  void read_output() {
    char buf[1024];
    ssize_t n;
    while ((n = ::read(out_fd_, buf, sizeof(buf))) > 0) output_.append(buf, static_cast<size_t>(n));
  }
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  quorin::test::TempFolder folder_;
};

}  // namespace quorin::test
