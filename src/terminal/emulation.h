// Terminal output: one received (or locally echoed) byte at a time into the terminal window,
// the way the active emulation wants it — ASCII, Ctrl (control characters made visible), VT100
// and VT52 with their replies — echoing what it draws to the printer and the capture file, and
// the keys those terminals send for cursor, function and keypad keys. The escape-sequence collector only frames sequences; a table maps each framed sequence to
// its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorin::terminal {

inline constexpr uint8_t kEmulationAscii = 0;
inline constexpr uint8_t kEmulationCtrl = 1;
inline constexpr uint8_t kEmulationVt100 = 2;
inline constexpr uint8_t kEmulationVt52 = 3;
// VT102 with ANSI-BBS colour, beside the four above; QUORIN.CNF stores it as the next value.
inline constexpr uint8_t kEmulationAnsi = 4;

// Screen rows of the terminal window.
inline constexpr uint8_t kTopRow = 1;
inline constexpr uint8_t kBottomRow = 24;
inline constexpr uint8_t kLastColumn = 79;

inline constexpr uint8_t kKeypadApplication = 0x01;
inline constexpr uint8_t kCursorKeysApplication = 0x02;

inline constexpr size_t kSequenceBuffer = 40;
inline constexpr size_t kMaxParameters = 8;

struct EmulationState {
  uint8_t scroll_top = kTopRow;
  uint8_t scroll_bottom = kBottomRow;
  uint8_t current_attr = 7;
  // The colours of received and of locally echoed text (set by start-up from the configuration).
  uint8_t received_attr = 7;
  uint8_t echo_attr = 7;
  bool echo = false;  // the byte being drawn was typed here
  uint8_t keypad_modes = 0;

  bool in_sequence = false;
  uint8_t kind = 0;
  uint8_t count = 0;
  char text[kSequenceBuffer] = {};
  uint8_t y_row = 0;
  uint8_t y_col = 0;

  uint16_t params[kMaxParameters] = {};
  uint8_t param_count = 0;

  // ESC 7: the cursor (1-based) and the cell under it; all zero until the first ESC 7.
  uint8_t saved_row = 0;
  uint8_t saved_col = 0;
  uint8_t saved_ch = 0;
  uint8_t saved_attr = 0;

  // When " EMUL ERR" last held the stream up: it does so at most once a second.
  uint64_t emul_err_pause_ns = 0;
  bool emul_err_paused = false;
};

EmulationState& emulation_state();
// Resets the ANSI emulation's record too.
void reset_emulation();

// Draws or acts on one byte at the terminal cursor (the screen cursor), through the ANSI
// emulation (terminal/ansi_emulation.h) when that is the one in use; what is drawn (never a
// NUL, a BEL or an escape sequence, nor SO and SI in VT100 and VT52) also goes to the printer and
// the capture while they are ON. A BEL rings the bell at once and never waits.
void display_char(uint8_t byte);
// The same for a run of bytes, as display_char one by one would draw them: text between the
// controls and sequences is written into the row straight, up to the last column, whose wrap
// display_char keeps.
void display_text(std::span<const uint8_t> bytes);

// What was drawn (in Ctrl the letter) to the printer and the capture file, when they are ON.
void copy_drawn_byte(uint8_t b);

// For VT100 and VT52: turns a cursor, function or keypad key (told by its BIOS key word
// `raw_key`) into the sequence that terminal sends, sends it and returns 0; any other key comes
// back as the KeyCode `key`.
int16_t translate_key(int16_t key, uint16_t raw_key);

// The VT100 scrolling region back to the whole window (a change of emulation in the settings).
void reset_scroll_region();

}  // namespace quorin::terminal
