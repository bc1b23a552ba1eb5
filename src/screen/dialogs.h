// The program's dialogs over the window layer: the message line and its notices, the yes/no box,
// the text box, the key-help box, the writer that interprets control characters, tones and the
// small character helpers the dialogs and their callers share.
#pragma once

#include <cstdint>

#include "screen/window.h"

namespace quorin::screen {

// The dialogs' windows and flags, one record for the program.
struct DialogState {
  Window message_line;   // row 24, no border, reverse: notices and the terminal's command prompt
  Window ask_box;        // yes/no questions and messages
  Window entry_box;      // telephone number, remote start command
  Window filename_box;   // "Enter Filename:"
  Window highlight_bar;  // the reverse-video bar of pick lists, placed by the list
  Window key_help_box;   // key summary while a menu is open
  Window dialog_window;  // the shared work window of the program, the dialer and the settings prompts
  bool notice_open = false;    // the message line shows a notice
  bool key_help_open = false;  // the key-help box is shown

  DialogState();
};

DialogState& dialog_state();
// The windows back to their frames, flags off.
void reset_dialog_state();
// Points the ui hooks of the lower layers at read_key, ask and show_cant_open.
void install_dialog_hooks();

// --- the message line ---

// Opens the message line (background saved) and writes the text.
void open_notice(const char* text);
// Writes over a notice already shown, else opens one; hides the cursor.
void show_notice(const char* text);
void close_notice();
// "*** HIT ANY KEY TO CONTINUE ***", then wait_any_key.
void hit_any_key();

// --- boxes ---

// The yes/no box: -1 for Y or y, 0 for anything else; answered yes at once while a command file
// runs. Also shows a message that waits for a key.
int ask(const char* text);
// "\nERROR: Can't open:\n" and the name of what could not be opened, in the yes/no box.
void show_cant_open(const char* what);
// Lists `count` items in a box of 51 columns at `top_row`, column 20, and waits for a key:
// 1 for Y or y, else 0.
int show_text_box(Window& w, const char* const* items, int top_row, int count);
// The key-help box; both do nothing unless key help is on in the configuration.
void open_key_help();
void close_key_help();

// --- text with control characters ---

// BEL rings the bell, LF moves down (scrolling at the bottom), BS and DEL rub out, TAB goes to
// the next multiple of 8, CR to column 0; anything else is written at the cursor.
void window_putc(uint8_t ch, Window& w);
void window_write_text(const char* text, Window& w);

// --- sound ---

// A tone of `frequency_hz` for `duration` milliseconds, when the bell setting is on: the
// tunes, which keep their timing.
void tone(uint32_t frequency_hz, uint32_t duration);
// The user's terminal bell at once, when the bell setting is on; never waits, and bells that
// come faster than a bell sounds merge (a BEL in text, a key a full field drops).
void bell();

// --- character helpers ---

constexpr int16_t max16(int16_t a, int16_t b) { return a > b ? a : b; }
constexpr int16_t min16(int16_t a, int16_t b) { return a < b ? a : b; }
constexpr uint8_t upper_case(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
constexpr uint8_t lower_case(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }
constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace quorin::screen
