// How a lower layer reaches what is built above it: the key reader, the dialogs, the status line,
// the console's message, the line's carrier watch, the dispatcher, the program's exits and its
// screen. Every such call goes through this record: the program fills it in at start-up; tests
// set their own. Callers use the free functions, which do nothing (or answer "no key", "no")
// while a hook is unset.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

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
  // Runs the text in core::command_line through the dispatcher: its CommandStatus.
  std::function<uint16_t()> run_command_line;
  // ALT-X, caught inside the key reader: the exit confirmation, which returns when the user
  // declines.
  std::function<void()> exit_program;
  // How the program ends after a lower layer's own stop message.
  std::function<void(int code)> end_program;
  // The stop when memory runs out: its message, the hang-up and exit code 3.
  std::function<void()> out_of_memory;
  // Run by apply_settings once the line has the active settings: the printer check, and the
  // transfer code forgets the line settings it saved to put back after a transfer.
  std::function<void()> settings_applied;
  // Closes the key-help box if it is open.
  std::function<void()> close_key_help;
  // Hands the user's terminal to a program the command interpreter runs, and takes it back.
  std::function<void()> suspend_screen;
  std::function<void()> resume_screen;
  // After a program the user ran, while the terminal is still the program's: lets the user read
  // what it wrote before QUORIN's screen covers it.
  std::function<void()> after_system_command;
  // The screen mode check, the menu bar and the status line drawn again after a program ran.
  std::function<void()> redraw_screen;
};

// The record holds nothing but hooks, each listed by unset_hooks.
inline constexpr size_t kHookCount = 20;
static_assert(sizeof(Hooks) == kHookCount * sizeof(std::function<void()>), "a hook unset_hooks does not know of");

Hooks& hooks();
void reset_hooks();
// The names of the hooks that are not set.
std::vector<std::string_view> unset_hooks();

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
uint16_t run_command_line();          // 0 while unset: nothing ran
void exit_program();
void end_program(int code);           // returns while unset
void out_of_memory();
void settings_applied();
void close_key_help();
void suspend_screen();
void resume_screen();
void after_system_command();
void redraw_screen();

}  // namespace quorin::core
