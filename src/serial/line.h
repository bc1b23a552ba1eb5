// The program's own layer over the resident driver: single bytes and strings with the two text
// rules (CR followed by LF when sending, the input filter when receiving), timed receives and the
// pauses built on the program's one deadline. Everything polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "serial/call_log.h"
#include "serial/read_result.h"

namespace quorin::serial {

inline constexpr int16_t kEscKey = 27;

struct LineState {
  bool text_mode = false;            // the user's own text: CR gets its LF, the filter applies
  uint16_t carrier_state = 0;        // 0 off line, else what carrier_detect read
  uint16_t carrier_at_start = 0;     // carrier_state when a dial or a transfer began
  bool watch_running = false;        // keeps carrier_watch from running inside itself
  bool modem_reinitialised = false;  // set by init_modem
  uint32_t bytes_without_key_poll = 0;  // transfer_receive's count between looks at the keys
  CallLogRecord call_record{};
};

LineState& line_state();
void reset_line_state();

// The carrier was up when the dial or transfer began and is gone now.
bool carrier_dropped();

// Waits (without limit) until the driver takes the byte.
void send_char(uint8_t byte);
void send_string(const char* text);
// Hands the bytes to the driver in runs as large as it takes, waiting (without limit) for room; no
// text rules apply. For protocols that send whole blocks.
void send_bytes(const uint8_t* bytes, size_t count);
// The next received byte; 0 when none waits or the filter dropped it.
int receive_char();
// A byte (0 when filtered), or TimedOut when nothing came within `units`.
ReadResult wait_char(uint16_t units);
// As wait_char, but CarrierLost at once when the carrier dropped during a transfer, and Esc when
// ESC comes from the keyboard or the remote caller.
ReadResult transfer_receive(uint16_t units);
// Swallows a modem's answer: true when anything came, false when the line stayed silent.
bool drain_line();
// Keys stay in the keyboard buffer. Always -1.
int pause(uint16_t units);
// Reads and drops keys while waiting: -1 when the time ran out, 0 when ESC ended it.
int pause_abortable(uint16_t units);
void pause_and_flush(uint16_t units);
// As pause_and_flush, but what was waiting is dropped first and what comes during the pause is
// read: the last byte that came, or TimedOut when none did. A request that came within the pause
// and was followed by nothing is the far end waiting, not stale noise.
ReadResult settle_keeping_last(uint16_t units);

}  // namespace quorin::serial
