/*
 * Runs the chooser as a loop of read a key, change the state, redraw. Only three things end it: a
 * successful save, the leave key, or the loss of the keyboard input.
 */
#include "huepaint/huepaint.h"

#include "huepaint/chooser.h"
#include "huepaint/sample_screen.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "screen/keys.h"

namespace quorin::huepaint {

namespace {

constexpr const char* kTerminalGone = "The terminal closed: the colours were not saved.";

bool input_gone() {
  const platform::BiosKeyboard* keyboard = platform::pc().keyboard;
  return keyboard == nullptr || keyboard->input_closed();
}

}  // namespace

int run_huepaint(std::string_view path, const Colours& start, std::string& message) {
  message.clear();
  Chooser chooser;
  chooser.colours = start;
  std::string shown;  // a failed save, until the next key
  draw_screen(chooser, path, shown);
  for (;;) {
    const int16_t key = screen::read_key();
    if (key == screen::kKeyNone) {
      // No key is not an end in itself: with the input still open the loop just reads again,
      // without a redraw.
      if (input_gone()) {
        message = kTerminalGone;
        return kExitFileError;
      }
      continue;
    }
    shown.clear();
    switch (chooser_key(chooser, key)) {
      case KeyResult::Save:
        // A failed save puts its reason in shown and falls through to the redraw, so the user
        // keeps the chosen colours and can try again.
        if (save_colours(path, chooser.colours, shown)) return kExitDone;
        break;
      case KeyResult::Leave:
        return kExitDone;
      case KeyResult::Stay:
        break;
    }
    draw_screen(chooser, path, shown);
  }
}

}  // namespace quorin::huepaint
