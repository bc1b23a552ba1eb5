// The key reader: KeyCodes from the BIOS keyboard, with the carrier watch and ALT-X (core's
// exit_program hook) on every poll, so that both work at every prompt.
#pragma once

#include <cstdint>

namespace quorin::screen {

inline constexpr int16_t kKeyNone = 0;
inline constexpr int16_t kKeyScrollLock = -255;
inline constexpr int16_t kKeyEnter = 13;
inline constexpr int16_t kKeyEsc = 27;
inline constexpr int16_t kKeyUp = -72;
inline constexpr int16_t kKeyDown = -80;
inline constexpr int16_t kKeyLeft = -75;
inline constexpr int16_t kKeyRight = -77;
inline constexpr int16_t kKeyHome = -71;
inline constexpr int16_t kKeyEnd = -79;
inline constexpr int16_t kKeyPgUp = -73;
inline constexpr int16_t kKeyPgDn = -81;
inline constexpr int16_t kKeyIns = -82;
inline constexpr int16_t kKeyDel = -83;
inline constexpr int16_t kKeyCtrlLeft = -115;
inline constexpr int16_t kKeyCtrlRight = -116;
inline constexpr int16_t kKeyCtrlEnd = -117;
inline constexpr int16_t kKeyCtrlHome = -119;

// BIOS key words the readers tell apart from their control-key twins.
inline constexpr uint16_t kRawEnter = 0x1C0D;
inline constexpr uint16_t kRawEsc = 0x011B;
inline constexpr uint16_t kRawBackspace = 0x0E08;

// A key as the reader hands it up: its KeyCode and the BIOS key word it came from, so that a
// reader telling Enter from Ctrl-M, or Backspace from Ctrl-H, has both in hand. The word is 0
// for no key and for Scroll Lock, which comes from the shift flags.
struct KeyPress {
  int16_t code = kKeyNone;
  uint16_t bios = 0;
};

struct KeyState {
  // Caps Lock and Num Lock as last shown on the status line.
  bool caps_lock_shown = false;
  bool num_lock_shown = false;
};

KeyState& key_state();
void reset_key_state();

// One poll: the key with its BIOS word; KeyCode -255 for Scroll Lock, 0 for none.
KeyPress read_key_press();
// One poll: the KeyCode of read_key_press.
int16_t read_key();
// One poll (the carrier watch included) that takes an ESC typed ahead, wherever it waits among
// the keys; every other key stays for whoever reads keys next. True when an ESC was taken.
bool take_escape();
// Whether ESC was typed, for a wait that takes no other key: one key is read, as at any prompt,
// except while a command file runs, when only an ESC is taken (take_escape).
bool escape_typed();
// read_key until a key comes.
int16_t get_key();
// While a command file or remote mode runs (core/program_state.h): a pause of 10 units, then
// ENTER with its BIOS word; else the next key that comes.
KeyPress wait_any_key_press();
// The KeyCode of wait_any_key_press.
int16_t wait_any_key();

}  // namespace quorin::screen
