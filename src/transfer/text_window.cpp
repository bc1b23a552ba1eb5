#include "transfer/text_window.h"

#include "screen/box_style.h"

namespace quorin::transfer {

TextWindow::TextWindow(int top, int bottom, int left, int right, uint8_t attr, bool literal) {
  screen::window_define(w_, top, bottom, left, right, &screen::box_none);
  w_.attr = attr;
  screen::window_open_saved(w_);
  if (!literal) return;
  // The opening themed attribute 7; the window is cleared again in the attribute asked for.
  w_.attr = attr;
  screen::window_clear(w_);
}

TextWindow::~TextWindow() { screen::window_close_restored(w_); }

}  // namespace quorin::transfer
