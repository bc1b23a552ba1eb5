// The ZMODEM ends' use of the line: frames sent whole, a reader fed until it has something to
// say or the wait runs out, a look at the back channel that never waits, and the cancel.
#pragma once

#include <cstdint>
#include <vector>

#include "transfer/zmodem_frame.h"

namespace quorin::transfer::zmodem {

// What await gives besides an Event.
inline constexpr int kWaitTimedOut = -1;  // nothing came, the carrier went, or only noise came
inline constexpr int kWaitEsc = -5;       // ESC from the keyboard or the caller

// The waits, in the line layer's units.
inline constexpr uint16_t kHeaderUnits = 91;  // ten seconds
inline constexpr uint16_t kFinUnits = 9;      // one second
inline constexpr uint16_t kStaleEofUnits = 27; // three seconds

// Sends `out` and empties it.
void send_frame(std::vector<uint8_t>& out);
void send_hex(uint8_t type, const HeaderBytes& h);
// Feeds the reader until it gives an event other than None: the Event as an int, or one of the
// codes above. A run of bytes with no frame in it ends as kWaitTimedOut, so noise cannot hold
// an end forever.
int await(Reader& reader, uint16_t units);
// The bytes already waiting, fed while the reader gives None; Event::None when they ran out.
int take_waiting(Reader& reader);
// Eight CANs to the peer, then what it still sends is dropped.
void cancel_peer();

}  // namespace quorin::transfer::zmodem
