// How the lower layers (line primitives, carrier watch, file readers) reach the dialogs and the
// status line, which are built above them. The program fills these in at start-up; tests set
// their own.
#pragma once

#include <cstdint>
#include <functional>

namespace quorin::shell {

struct UiHooks {
  // The key reader: a KeyCode, 0 when no key waits (runs the carrier watch, catches ALT-X).
  std::function<int16_t()> read_key;
  // Redraws the status area of row 0.
  std::function<void()> draw_status_line;
  // Shows progress word 0..12 (" Reset" .. " DIAL ERR") in the status area.
  std::function<void(int index)> show_status_word;
  // One look at the keyboard and, in remote mode, the caller: a KeyCode or 0.
  std::function<int16_t()> poll_key_or_remote;
  // The yes/no box: -1 for yes, 0 for no; also shows a message and waits for a key.
  std::function<int(const char* text)> ask;
  // "\nERROR: Can't open:\n" followed by what could not be opened, shown with ask.
  std::function<void(const char* what)> show_cant_open;
  // A message to the output destinations in remote mode, else in a box.
  std::function<void(const char* text)> show_message;
};

UiHooks& ui_hooks();

}  // namespace quorin::shell
