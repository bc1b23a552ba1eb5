// The real quorin program on a pseudo-terminal of its own (80x25, TERM=xterm). A thread drains
// its output into libvterm, which keeps the screen; keys are written as a terminal would send
// them. Texts given to watch() are latched the moment they appear, so a notice that shows for
// a second is not missed between two looks.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_launch.h"
#include "support/daemon_fixture.h"

namespace quorin::test {

// A home folder for quorin: the built-in QUORIN.CNF that the build writes, and the help file.
// PHONE.DIR is made on the first run (QuorinProcess answers its question).
inline void prepare_quorin_home(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  fs::create_directories(home);
  const fs::path built = fs::path(QUORIN_BIN_DIR).parent_path().parent_path() / "data" / "QUORIN.CNF";
  fs::copy_file(built, home / "QUORIN.CNF", fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home / "QUOHELP.HLP", fs::copy_options::overwrite_existing);
}

class QuorinProcess {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  using Clock = std::chrono::steady_clock;

  QuorinProcess() = default;
  QuorinProcess(const QuorinProcess&) = delete;
  QuorinProcess& operator=(const QuorinProcess&) = delete;
  ~QuorinProcess() { stop(); }

  // Starts quorin with `args` in the folder `cwd` (where received files land), its files in
  // `home`, on the daemon whose socket folder is `daemon_dir` (by default the one QUORINCOM_DIR
  // names now).
  bool start(const std::filesystem::path& home, const std::filesystem::path& cwd, const std::vector<std::string>& args,
             const std::string& daemon_dir = {}) {
    stop();
    const bool first_run = !std::filesystem::exists(home / "PHONE.DIR");
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    ChildLaunch launch(std::string(QUORIN_BIN_DIR) + "/quorin", args);
    launch.set("QUORIN", home.string() + "/").set("TERM", "xterm").unset("NO_COLOR");
    if (!daemon_dir.empty()) launch.set("QUORINCOM_DIR", daemon_dir);
    launch.prepare();
    const std::string folder = cwd.string();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close_range(3, ~0U, 0);
      if (chdir(folder.c_str()) != 0) _exit(126);
      launch.exec();
    }
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    if (pipe(stop_) != 0) return false;
    reader_ = std::thread([this] { drain(); });
    if (first_run) {
      if (!shows("Create it?", 30.0)) return false;
      type("y");
    }
    return true;
  }

  // The screen as 25 lines of text.
  std::string screen() {
    std::lock_guard lock(mutex_);
    return screen_text();
  }
  // The bottom row, where the message line opens; blank when no notice is open.
  std::string bottom_row() {
    std::string all = screen();
    all.pop_back();
    return all.substr(all.rfind('\n') + 1);
  }
  // Waits until the bottom row has stayed blank for `quiet` seconds on end.
  bool settled(double quiet, double seconds) {
    auto blank_since = Clock::now();
    return eventually([&] {
      if (bottom_row().find_first_not_of(' ') != std::string::npos) blank_since = Clock::now();
      return Clock::now() - blank_since >= std::chrono::duration<double>(quiet);
    }, seconds);
  }
  bool shows(const std::string& text, double seconds = 10.0) {
    return eventually([&] { return screen().find(text) != std::string::npos; }, seconds);
  }
  bool gone(const std::string& text, double seconds = 10.0) {
    return eventually([&] { return screen().find(text) == std::string::npos; }, seconds);
  }

  // From now on, notes the first moment `text` is on the screen.
  void watch(const std::string& text) {
    std::lock_guard lock(mutex_);
    const bool now = vt_ != nullptr && screen_text().find(text) != std::string::npos;
    watched_[text] = now ? Clock::now() : Clock::time_point{};
  }
  bool seen(const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto it = watched_.find(text);
    return it != watched_.end() && it->second != Clock::time_point{};
  }
  bool wait_seen(const std::string& text, double seconds) { return eventually([&] { return seen(text); }, seconds); }

  // Bytes as the terminal sends them for keys: "\x1b" "c" is ALT-C, "\r" is Enter.
  void type(const std::string& keys) {
    size_t at = 0;
    while (at < keys.size()) {
      const ssize_t n = ::write(master_, keys.data() + at, keys.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // The program's side of its terminal, for a caller that times its own keys.
  int master() const { return master_; }
  // ALT-C, the command line and Enter.
  void command(const std::string& line) {
    type("\x1b" "c");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    type(line + "\r");
  }
  // ALT-X and yes (twice when a call is still up); true when it ended with status 0.
  bool quit() {
    type("\x1b" "x");
    if (!shows("Are you sure")) return false;
    type("y");
    if (eventually([&] { return screen().find("Still Connected") != std::string::npos || !running(); }, 5.0) && running())
      type("y");
    return wait_exit(10.0) == 0;
  }
  // The exit status once the program ended within `seconds`, else -1.
  int wait_exit(double seconds) {
    eventually([&] { return !running(); }, seconds);
    return running() ? -1 : status_;
  }
  bool running() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    pid_ = -1;
    return false;
  }
  pid_t pid() const { return pid_; }

  void stop() {
    if (running()) {
      kill(pid_, SIGTERM);
      if (wait_exit(3.0) == -1) {
        kill(pid_, SIGKILL);
        wait_exit(5.0);
      }
    }
    if (reader_.joinable()) {
      const char x = 0;
      if (::write(stop_[1], &x, 1) < 0) {}
      reader_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (vt_ != nullptr) vterm_free(vt_);
    vt_ = nullptr;
  }

 private:
  std::string screen_text() {
    std::string text;
    if (vt_ == nullptr) return std::string(kRows, '\n');
    char row[kColumns * 4 + 1];
    for (int r = 0; r < kRows; ++r) {
      const VTermRect rect{r, r + 1, 0, kColumns};
      const size_t n = vterm_screen_get_text(screen_, row, sizeof row - 1, rect);
      text.append(row, n);
      text += '\n';
    }
    return text;
  }

  void drain() {
    char buf[8192];
    for (;;) {
      pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      // EIO once the program has ended and its side of the terminal is closed.
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      std::lock_guard lock(mutex_);
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
      bool open = false;
      for (auto& [text, when] : watched_) open |= when == Clock::time_point{};
      if (!open) continue;
      const std::string now = screen_text();
      for (auto& [text, when] : watched_)
        if (when == Clock::time_point{} && now.find(text) != std::string::npos) when = Clock::now();
    }
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int master_ = -1;
  int stop_[2] = {-1, -1};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> watched_;
};

}  // namespace quorin::test
