#include "platform/full_screen.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/pc.h"

namespace quorin::platform {

bool FullScreen::start(Clock& clock, IdleGate& gate, std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !session_.enter(TerminalMode::Full)) {
    error = "needs a terminal on its standard input and output";
    return false;
  }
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
  renderer_->full_redraw();
}

}  // namespace quorin::platform
