// The user's terminal: its settings are saved when a program starts and put back on every way
// out — normal return, exit(), termination and crash signals — with the escape sequences that
// undo what the program turned on. Only one session is active in a process at a time; the state
// the signal handlers need is kept precomputed so that they call only write(2) and tcsetattr.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorin::platform {

enum class TerminalMode : uint8_t {
  // Raw mode, alternate screen, cursor hidden until the renderer places it, autowrap off,
  // application keypad, normal cursor keys, and the keyboard modes that tell Enter from Ctrl-M,
  // ESC from Ctrl-[, Backspace from Ctrl-H and Alt from ESC (xterm modifyOtherKeys level 2,
  // kitty's disambiguate flag; terminals without them ignore the requests).
  Full,
  // For small command-line tools: keys arrive one by one as typed (no echo, no line editing,
  // Ctrl-C/Ctrl-Z/Ctrl-S/Ctrl-Q/Ctrl-V as bytes, CR not turned into NL); output processing stays,
  // so "\n" prints as usual. No escape sequences are written.
  InputOnly,
};

class TerminalSession {
 public:
  explicit TerminalSession(int in_fd = 0, int out_fd = 1) : in_fd_(in_fd), out_fd_(out_fd) {}
  ~TerminalSession() { leave(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Saves the terminal's settings, installs the restoring handlers and enters `mode`. Returns
  // false and does nothing when the input (and for Full the output) is not a terminal, or when
  // another session is active.
  bool enter(TerminalMode mode);
  // Puts everything back; does nothing when not entered. Safe to call more than once.
  void leave();

  // Around a child program run on the terminal: suspend() gives the user's terminal back (the
  // handlers stay, but restore nothing while suspended), resume() enters the mode again and
  // raises the change flag, so a renderer wired to take_changed() redraws everything.
  void suspend();
  void resume();

  bool active() const { return entered_ && !suspended_; }
  bool entered() const { return entered_; }
  TerminalMode mode() const { return mode_; }

  // True once after each SIGWINCH, resume() or return from a stop (SIGTSTP, then SIGCONT): the
  // terminal's size or contents may have changed. Renderer::set_change_check takes it.
  static bool take_changed();
  // Gives the terminal back at once, as a crash signal does; safe in a signal handler. Nothing
  // when no session is active.
  static void restore_for_signal();

  // The bytes written on entering `mode` and on leaving it. A signal handler writes CAN (0x18)
  // before the restore bytes, to end any escape sequence the program was cut off in.
  static std::string_view enter_sequence(TerminalMode mode);
  static std::string_view restore_sequence(TerminalMode mode);

 private:
  int in_fd_;
  int out_fd_;
  TerminalMode mode_ = TerminalMode::Full;
  bool entered_ = false;
  bool suspended_ = false;
};

}  // namespace quorin::platform
