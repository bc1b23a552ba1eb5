// The console channels: every command writes to and reads from the local user (bit 0x10: a
// screen window and the keyboard), the remote caller (bit 0x20: the serial line) or both, so the
// same handler serves the operator and a caller. Callers pass core::program_state().output_mask
// or input_mask, or kChannelRemote alone for text meant for the caller only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/program_state.h"
#include "platform/clock.h"
#include "screen/window.h"

namespace quorin::commands {

// console_printf formats into this many bytes: at most 100 characters and the NUL.
inline constexpr size_t kConsoleBufferSize = 101;

// What console_getc gives when the caller's carrier dropped.
inline constexpr int16_t kConsoleCarrierLost = -1;

// How a line read with a time limit ended.
enum class LineEnd : uint8_t { Typed, CarrierLost, TimedOut, LocalEscape };

// A limit that starts again with every character: reached when none came for `idle_units` time
// units. While it is not reached, the idle wait wakes for it.
class IdleLimit {
 public:
  explicit IdleLimit(uint16_t idle_units) : idle_units_(idle_units) { restart(); }
  void restart();
  bool reached();

 private:
  uint16_t idle_units_;
  platform::TickTime until_{};
};

// console_read_line echo styles.
inline constexpr uint8_t kEchoNone = 0;
inline constexpr uint8_t kEchoHidden = 1;  // a full stop for every character: passwords
inline constexpr uint8_t kEchoPlain = 2;

struct ConsoleState {
  // Formatted texts that did not fit the buffer and were cut to its first 100 characters.
  uint32_t texts_cut = 0;
};

ConsoleState& console_state();
void reset_console_state();
// The window console_read_line and show_message use: the registered terminal window, else the
// whole screen.
screen::Window& console_window();

// Formats like printf, cut to 100 characters, then writes to the destinations.
void console_printf(uint8_t destinations, screen::Window& w, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void console_puts(uint8_t destinations, screen::Window& w, const char* text);
// Locally the control characters act (CR, LF, BS, TAB, BEL); remotely the byte goes out as it is,
// a CR gaining its LF in text mode when ENTER sends CR/LF.
void console_putc(uint8_t destinations, screen::Window& w, uint8_t ch);

// 0x10: the next key's KeyCode. 0x20: the next received character (low 7 bits, never 0).
// 0x30: an ASCII key or a received character, whichever comes first, or kConsoleCarrierLost when
// a remote caller's carrier is gone. No source: kConsoleCarrierLost.
int16_t console_getc(uint8_t sources);
// Reads a line of at most size - 1 characters into buffer (NUL-terminated), echoing to the
// sources' channels in the given style; a dropped carrier leaves the buffer empty.
void console_read_line(uint8_t sources, char* buffer, size_t size, uint8_t echo_style);
// As console_read_line, but the reading gives up (the buffer empty, no line end written) when no
// character came for `idle_units` time units, or when ESC is typed at the local keyboard: a
// silent caller cannot hold the line, and the operator can always take it back.
LineEnd console_read_line_within(uint8_t sources, char* buffer, size_t size, uint8_t echo_style,
                                 uint16_t idle_units);

// Waits for an ASCII key or a received character (low 7 bits; 0 when the input filter dropped it).
int16_t wait_key_or_remote();
// One look at the keyboard: an ASCII key, or 0 (none, an extended key or Scroll Lock).
int16_t poll_key();
// Outside transfers, with the caller among the input sources, a waiting received character
// (low 7 bits); otherwise one read_key: a KeyCode or 0.
int16_t poll_key_or_remote();

// Points the lower layers' hooks (show_message, poll_key_or_remote) at this layer.
void install_console_hooks();

}  // namespace quorin::commands
