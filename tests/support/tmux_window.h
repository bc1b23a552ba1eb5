// A program in an 80x25 tmux window that a test types into and reads back. Each opening takes a
// socket of its own: a server still ending after kill-server could take a new session on the same
// socket down with it.
#pragma once

#include <unistd.h>

#include <string>

#include "support/daemon_fixture.h"

namespace quorin::test {

class TmuxWindow {
 public:
  explicit TmuxWindow(std::string name) : name_(std::move(name)) {}
  ~TmuxWindow() { close(); }
  TmuxWindow(const TmuxWindow&) = delete;
  TmuxWindow& operator=(const TmuxWindow&) = delete;

  // Runs `command` (a shell command line without single quotes) in a new window named q.
  void open(const std::string& command) {
    close();
    socket_ = name_ + "-" + std::to_string(getpid()) + "-" + std::to_string(++openings_);
    tmux("new-session -d -s q -x 80 -y 25 '" + command + "'");
  }
  void close() {
    if (socket_.empty()) return;
    tmux("kill-server");
    socket_.clear();
  }
  std::string tmux(const std::string& args) const {
    return run_capture("TERM=xterm-256color tmux -L " + socket_ + " " + args);
  }
  std::string screen() const { return tmux("capture-pane -p -t q"); }
  bool shows(const std::string& text, double seconds = 10.0) const {
    return eventually([&] { return screen().find(text) != std::string::npos; }, seconds);
  }
  // tmux key names and quoted text, as send-keys takes them.
  void keys(const std::string& k) const { tmux("send-keys -t q " + k); }

 private:
  std::string name_;
  std::string socket_;
  int openings_ = 0;
};

}  // namespace quorin::test
