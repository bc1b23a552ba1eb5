// The user's terminal taken as the PC's screen and keyboard for a full-screen program: the
// terminal session in its full mode, video memory presented by the renderer, and the keyboard
// read from the terminal, all installed in pc().
#pragma once

#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/terminal_session.h"
#include "platform/video_memory.h"

namespace quorin::platform {

class FullScreen {
 public:
  FullScreen() = default;
  ~FullScreen() { leave(); }
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  // Takes standard input and output as the display of `mode` (choose_video_mode decides it);
  // false, with the terminal given back and `error` saying why, when they are no terminal or the
  // keyboard cannot be read.
  bool start(Clock& clock, IdleGate& gate, VideoMode mode, std::string& error);
  // Shows what is still to be drawn and gives the terminal back; safe to call more than once.
  void leave();
  // Around a program run on the user's terminal: the terminal as the user had it, then the
  // full mode again and everything redrawn.
  void suspend();
  void resume();
  // While suspended: shows `prompt` on the user's terminal and waits for one key, so that what a
  // program wrote there can be read before the full screen comes back.
  void wait_for_key(const char* prompt);

  TerminalSession& session() { return session_; }
  Renderer& renderer() { return *renderer_; }
  TerminalKeyboard& keyboard() { return *keyboard_; }

 private:
  TerminalSession session_{0, 1};
  VideoMemory video_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  IdleGate* gate_ = nullptr;
  bool attached_ = false;
  void detach();
};

}  // namespace quorin::platform
