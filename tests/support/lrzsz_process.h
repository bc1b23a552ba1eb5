// lrzsz's sx and rx as real processes on the far end of a line: stdin and stdout on a terminal
// path (raw) or on a descriptor the caller opened (a socket), stderr kept for the failure report.
// Every run preloads the tcflush shim (support/tcflush_input_only.c) so that rx's closing flush
// cannot throw away its own last ACK on a pseudo-terminal; unless keep_input(false) is asked for,
// the shim also leaves out the input flush rx makes after each ACK (see the shim).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/child_launch.h"
#include "support/free_port.h"
#include "support/temp_folder.h"

namespace quorin::test {

// A pseudo-terminal pair of the test's own; the slave stays open here so the master never hangs
// up while the program on the slave comes and goes.
struct PtyPair {
  PtyPair() {
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      termios t{};
      tcgetattr(slave, &t);
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
  }
  ~PtyPair() {
    ::close(master);
    ::close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  int master = -1;
  int slave = -1;
  char name[128] = {};
};

class LrzszProcess {
 public:
  LrzszProcess() = default;
  LrzszProcess(const LrzszProcess&) = delete;
  LrzszProcess& operator=(const LrzszProcess&) = delete;
  ~LrzszProcess() { stop(); }

  // Runs `program` ("sx" or "rx") with `args` in the folder `cwd`, its stdin and stdout on the
  // terminal at `line_path`, which it puts into raw mode.
  bool start(const std::string& program, const std::vector<std::string>& args, const std::string& line_path,
             const std::filesystem::path& cwd) {
    return spawn(program, args, cwd, [&] {
      const int fd = ::open(line_path.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) _exit(126);
      termios t{};
      if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
      }
      return fd;
    });
  }
  // The same on a descriptor of the caller's (a connected socket).
  bool start_on(int fd, const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& cwd) {
    return spawn(program, args, cwd, [fd] { return fd; });
  }

  // Whether lrzsz's input flushes are left out (the default); a noisy line wants them.
  void keep_input(bool keep) { keep_input_ = keep; }

  // The exit status once it ended within `seconds`, else -1 (still running). A signal gives 128+n.
  int wait(double seconds) {
    if (pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        ended_ = std::chrono::steady_clock::now();
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pid_ = -1;
        return status_;
      }
      if (std::chrono::steady_clock::now() >= until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool running() { return wait(0) == -1 && pid_ > 0; }
  void stop() {
    if (pid_ > 0) {
      // The whole group: socat takes its sx along.
      kill(-pid_, SIGTERM);
      if (wait(2.0) == -1) {
        kill(-pid_, SIGKILL);
        wait(5.0);
      }
    }
    log_folder_ = TempFolder();
  }
  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point started_at() const { return started_; }
  std::chrono::steady_clock::time_point ended_at() const { return ended_; }
  // The end of what it printed on stderr so far (its progress lines run long).
  std::string log() const {
    std::ifstream in(log_);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return all.size() > 1500 ? "..." + all.substr(all.size() - 1500) : all;
  }

 private:
  template <class OpenLine>
  bool spawn(std::string program, std::vector<std::string> args, const std::filesystem::path& cwd,
             OpenLine open_line) {
    stop();
    status_ = -1;
    log_folder_ = TempFolder("quorin-lrzsz");
    log_ = log_folder_ / "stderr.log";
    started_ = std::chrono::steady_clock::now();
    ChildLaunch launch(program, args);
    launch.set("LD_PRELOAD", QUORIN_TCFLUSH_SHIM);
    if (keep_input_) launch.set("QUORIN_TCFLUSH_KEEP_INPUT", "1");
    launch.prepare();
    const std::string log_path = log_.string(), folder = cwd.string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      const int line = open_line();
      const int err = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(line, STDIN_FILENO);
      dup2(line, STDOUT_FILENO);
      if (err >= 0) dup2(err, STDERR_FILENO);
      close_range(3, ~0U, 0);
      if (chdir(folder.c_str()) != 0) _exit(126);
      launch.exec();
    }
    return true;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  bool keep_input_ = true;
  TempFolder log_folder_;
  std::filesystem::path log_;
  std::chrono::steady_clock::time_point started_{}, ended_{};
};

}  // namespace quorin::test
