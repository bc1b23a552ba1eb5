#include "core/hooks.h"

#include <iterator>
#include <utility>

namespace quorin::core {

Hooks& hooks() {
  static Hooks record;
  return record;
}

void reset_hooks() { hooks() = Hooks{}; }

std::vector<std::string_view> unset_hooks() {
  const Hooks& h = hooks();
  const std::pair<std::string_view, bool> set[] = {
      {"read_key", bool(h.read_key)},
      {"draw_status_line", bool(h.draw_status_line)},
      {"show_status_word", bool(h.show_status_word)},
      {"poll_key_or_remote", bool(h.poll_key_or_remote)},
      {"ask", bool(h.ask)},
      {"show_cant_open", bool(h.show_cant_open)},
      {"show_message", bool(h.show_message)},
      {"carrier_watch", bool(h.carrier_watch)},
      {"pause_abortable", bool(h.pause_abortable)},
      {"terminal_byte", bool(h.terminal_byte)},
      {"run_command_line", bool(h.run_command_line)},
      {"exit_program", bool(h.exit_program)},
      {"end_program", bool(h.end_program)},
      {"out_of_memory", bool(h.out_of_memory)},
      {"settings_applied", bool(h.settings_applied)},
      {"close_key_help", bool(h.close_key_help)},
      {"suspend_screen", bool(h.suspend_screen)},
      {"resume_screen", bool(h.resume_screen)},
      {"after_system_command", bool(h.after_system_command)},
      {"redraw_screen", bool(h.redraw_screen)},
  };
  static_assert(std::size(set) == kHookCount);
  std::vector<std::string_view> names;
  for (const auto& [name, is_set] : set) {
    if (!is_set) names.push_back(name);
  }
  return names;
}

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

// The unset answer is -1, the result for time run out, because 0 would tell the caller that ESC
// was pressed.
int pause_abortable(uint16_t units) { return hooks().pause_abortable ? hooks().pause_abortable(units) : -1; }

bool terminal_byte(uint8_t byte) { return hooks().terminal_byte ? hooks().terminal_byte(byte) : false; }

uint16_t run_command_line() { return hooks().run_command_line ? hooks().run_command_line() : uint16_t{0}; }

namespace {

void run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

void exit_program() { run(hooks().exit_program); }

void end_program(int code) {
  if (hooks().end_program) hooks().end_program(code);
}

void out_of_memory() { run(hooks().out_of_memory); }
void settings_applied() { run(hooks().settings_applied); }
void close_key_help() { run(hooks().close_key_help); }
void suspend_screen() { run(hooks().suspend_screen); }
void resume_screen() { run(hooks().resume_screen); }
void after_system_command() { run(hooks().after_system_command); }
void redraw_screen() { run(hooks().redraw_screen); }

}  // namespace quorin::core
