// The windows the ASCII transfers, the file listing and the file display write into: opened over
// the screen with what was under them saved, and the screen given back when they close.
#pragma once

#include <cstdint>

#include "screen/window.h"

namespace quorin::transfer {

class TextWindow {
 public:
  // Rows top..bottom, columns left..right, no border. `attr` 0x07 asks for the normal theme;
  // `literal` keeps the attribute as given instead.
  TextWindow(int top, int bottom, int left, int right, uint8_t attr = 0x07, bool literal = false);
  ~TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  screen::Window& window() { return w_; }

 private:
  screen::Window w_;
};

}  // namespace quorin::transfer
