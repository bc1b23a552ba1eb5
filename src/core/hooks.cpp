#include "core/hooks.h"

namespace quorin::core {

Hooks& hooks() {
  static Hooks record;
  return record;
}

void reset_hooks() { hooks() = Hooks{}; }

int16_t read_key() { return hooks().read_key ? hooks().read_key() : int16_t{0}; }

void draw_status_line() {
  if (hooks().draw_status_line) hooks().draw_status_line();
}

void show_status_word(int index) {
  if (hooks().show_status_word) hooks().show_status_word(index);
}

int16_t poll_key_or_remote() { return hooks().poll_key_or_remote ? hooks().poll_key_or_remote() : int16_t{0}; }

int ask(const char* text) { return hooks().ask ? hooks().ask(text) : 0; }

void show_cant_open(const char* what) {
  if (hooks().show_cant_open) hooks().show_cant_open(what);
}

void show_message(const char* text) {
  if (hooks().show_message) hooks().show_message(text);
}

uint16_t carrier_watch() { return hooks().carrier_watch ? hooks().carrier_watch() : uint16_t{0}; }

int pause_abortable(uint16_t units) { return hooks().pause_abortable ? hooks().pause_abortable(units) : -1; }

bool terminal_byte(uint8_t byte) { return hooks().terminal_byte ? hooks().terminal_byte(byte) : false; }

}  // namespace quorin::core
