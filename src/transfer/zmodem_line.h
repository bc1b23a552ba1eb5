// The ZMODEM ends' use of the line: frames sent whole, a reader fed until it has something to
// say or the wait runs out, a look at the back channel that never waits, and the cancel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/read_result.h"
#include "transfer/zmodem_frame.h"

namespace quorin::transfer::zmodem {

// What await ended with: an event of the reader, or how the wait ended without one (TimedOut
// also when only noise came, Esc for ESC from the keyboard or the caller).
struct Awaited {
  serial::ReadEnd end = serial::ReadEnd::TimedOut;
  Event event = Event::None;
  constexpr bool is(Event e) const { return end == serial::ReadEnd::Ok && event == e; }
  constexpr bool silent() const { return end == serial::ReadEnd::TimedOut || end == serial::ReadEnd::CarrierLost; }
};

// The waits, in the line layer's units.
inline constexpr uint16_t kHeaderUnits = 91;  // ten seconds
inline constexpr uint16_t kFinUnits = 9;      // one second
inline constexpr uint16_t kStaleEofUnits = 27; // three seconds

// What a ZMODEM session took from the line in one run and has not fed to a reader yet. Every read
// of the session goes through it, so the bytes after an event wait for the next read.
struct LineRun {
  static constexpr size_t kBytes = 16384;
  std::array<uint8_t, kBytes> bytes{};
  size_t at = 0;
  size_t count = 0;
  uint8_t last_sent = 0;  // the other way: the last byte the session sent
  size_t left() const { return count - at; }
};

LineRun& line_run();
void reset_line_run();

// Sends `out` and empties it.
void send_frame(std::vector<uint8_t>& out);
// The last byte send_frame put on the line (0 before any).
uint8_t last_sent();
// How many bytes the line takes now without waiting (what a fast line is sent at once).
size_t line_room();
void send_hex(uint8_t type, const HeaderBytes& h);
// Feeds the reader until it gives an event other than None. A run of bytes with no frame in it
// ends as a time-out, so noise cannot hold an end forever.
Awaited await(Reader& reader, uint16_t units);
// The bytes already waiting, fed while the reader gives None; Event::None when they ran out.
Event take_waiting(Reader& reader);
// The next byte of the line: the run first, then what the line gives within `units` (with the
// carrier and ESC as transfer_receive sees them).
serial::ReadResult receive(uint16_t units);
// Eight CANs to the peer, then what it still sends is dropped.
void cancel_peer();
// What the peer still sends is dropped, the run with it: true when anything came.
bool drain();
// The run's bytes the session did not read, appended to `out` (the host's text after the end).
void take_rest(std::vector<uint8_t>& out);

}  // namespace quorin::transfer::zmodem
