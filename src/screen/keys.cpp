#include "screen/keys.h"

#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/keyboard.h"
#include "platform/pc.h"

namespace quorin::screen {

namespace {

constexpr uint8_t kScanAltX = 0x2D;
// How long wait_any_key lets a command file's or a caller's output stand before going on.
constexpr uint16_t kUnattendedWaitUnits = 10;

}  // namespace

KeyState& key_state() {
  static KeyState state;
  return state;
}

void reset_key_state() { key_state() = KeyState{}; }

KeyPress read_key_press() {
  KeyState& ks = key_state();
  for (;;) {
    core::carrier_watch();
    platform::BiosKeyboard* keyboard = platform::pc().keyboard;
    if (keyboard == nullptr) return {};

    if (keyboard->key_ready()) {
      const uint16_t word = keyboard->read_key();
      if ((word & 0xFF) == 0 && (word >> 8) == kScanAltX) {
        // The user declined to leave: carry on polling as if nothing was pressed.
        core::exit_program();
        continue;
      }
      return {platform::key_code(word), word};
    }

    const uint8_t flags = keyboard->shift_flags();
    if (flags & platform::kFlagScrollLock) {
      keyboard->set_shift_flags(static_cast<uint8_t>(flags & ~platform::kFlagScrollLock));
      return {kKeyScrollLock, 0};
    }
    const bool caps = (flags & platform::kFlagCapsLock) != 0;
    const bool num = (flags & platform::kFlagNumLock) != 0;
    if (caps != ks.caps_lock_shown || num != ks.num_lock_shown) {
      ks.caps_lock_shown = caps;
      ks.num_lock_shown = num;
      core::draw_status_line();
    }
    return {};
  }
}

int16_t read_key() { return read_key_press().code; }

bool take_escape() {
  core::carrier_watch();
  platform::BiosKeyboard* keyboard = platform::pc().keyboard;
  if (keyboard == nullptr) return false;
  platform::KeyboardState& state = keyboard->state();
  const uint8_t esc = static_cast<uint8_t>(kKeyEsc);
  if (state.take_first(esc)) return true;
  // Brings in what has been typed. The keys left waiting are no news: a loop that looks again
  // and again must still let the idle wait sleep.
  keyboard->key_ready_beyond(state.count);
  return state.take_first(esc);
}

bool escape_typed() {
  if (core::program_state().command_file_active) return take_escape();
  return read_key() == kKeyEsc;
}

namespace {

KeyPress next_key_press() {
  for (;;) {
    const KeyPress key = read_key_press();
    if (key.code != kKeyNone) return key;
  }
}

}  // namespace

int16_t get_key() { return next_key_press().code; }

KeyPress wait_any_key_press() {
  const core::ProgramState& ps = core::program_state();
  if (ps.command_file_active || ps.remote_active) {
    core::pause_abortable(kUnattendedWaitUnits);
    return {kKeyEnter, kRawEnter};
  }
  return next_key_press();
}

int16_t wait_any_key() { return wait_any_key_press().code; }

}  // namespace quorin::screen
