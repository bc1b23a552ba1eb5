/*
 * Builds a renderer and a keyboard on the terminal and ties both to the idle gate. Output is
 * flushed and the renderer detached before the session gives the terminal up; resuming goes the
 * other way, session first. The attached flag keeps a repeated leave or suspend from flushing
 * twice.
 */
#include "platform/full_screen.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/pc.h"
#include "platform/unique_fd.h"

namespace quorin::platform {

bool FullScreen::start(Clock& clock, IdleGate& gate, VideoMode mode, std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !session_.enter(TerminalMode::Full)) {
    error = "needs a terminal on its standard input and output";
    return false;
  }
  video_.set_mode(mode);
  RendererOptions options;
  options.depth = colour_depth_from_environment();
  renderer_ = std::make_unique<Renderer>(video_, clock, OutputSink::to_fd(STDOUT_FILENO), options);
  renderer_->set_change_check(TerminalSession::take_changed);
  gate_ = &gate;
  renderer_->attach(gate);
  attached_ = true;
  pc().video = &video_;
  try {
    keyboard_ = std::make_unique<TerminalKeyboard>(gate, STDIN_FILENO);
  } catch (const std::runtime_error& e) {
    // The terminal is already in full mode here, so a failed keyboard has to undo that before
    // returning.
    leave();
    error = std::string("cannot read the keyboard: ") + e.what();
    return false;
  }
  pc().keyboard = keyboard_.get();
  return true;
}

void FullScreen::detach() {
  if (!attached_) return;
  renderer_->flush();
  renderer_->detach();
  attached_ = false;
}

void FullScreen::leave() {
  detach();
  session_.leave();
}

void FullScreen::suspend() {
  detach();
  session_.suspend();
}

void FullScreen::resume() {
  if (renderer_ == nullptr) return;
  session_.resume();
  renderer_->attach(*gate_);
  attached_ = true;
  // Whatever ran meanwhile may have overwritten the screen, so nothing drawn earlier can be relied
  // on.
  renderer_->full_redraw();
}

}  // namespace quorin::platform

namespace quorin::platform {

void FullScreen::wait_for_key(const char* prompt) {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Without ICANON a key arrives before Enter is pressed; ISIG stays as it was, so Ctrl-C keeps
  // its usual effect.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (write(STDOUT_FILENO, prompt, std::strlen(prompt)) < 0) return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  char key = 0;
  retry_eintr([&] { return read(STDIN_FILENO, &key, 1); });
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace quorin::platform
