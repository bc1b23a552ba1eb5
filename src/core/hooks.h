// How a lower layer reaches what is built above it: the key reader, the dialogs, the status line,
// the console's message and the line's carrier watch. The program fills the record in at
// start-up; tests set their own. Callers use the free functions, which do nothing (or answer "no
// key", "no") while a hook is unset.
#pragma once

#include <cstdint>
#include <functional>

namespace quorin::core {

struct Hooks {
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
  // The carrier watch of the line layer: the carrier state, 0 off line.
  std::function<uint16_t()> carrier_watch;
  // A pause of `units` that reads and drops keys: -1 when the time ran out, 0 on ESC.
  std::function<int(uint16_t units)> pause_abortable;
  // Sees each byte the terminal takes from the line: true when it ran a transfer the host asked
  // for (a ZMODEM auto-start), after which the terminal goes on as before.
  std::function<bool(uint8_t byte)> terminal_byte;
};

Hooks& hooks();
void reset_hooks();

int16_t read_key();             // 0 while unset
void draw_status_line();
void show_status_word(int index);
int16_t poll_key_or_remote();   // 0 while unset
int ask(const char* text);      // 0 (no) while unset
void show_cant_open(const char* what);
void show_message(const char* text);
uint16_t carrier_watch();       // 0 while unset
int pause_abortable(uint16_t units);  // -1 at once while unset
bool terminal_byte(uint8_t byte);     // false while unset

}  // namespace quorin::core
