// The carrier watch: notices calls starting and ending, stamps and logs each finished call and
// sets the modem up again when a call ends. The key reader runs it on every poll.
#pragma once

#include <cstdint>

namespace quorin::serial {

// The carrier state read, 0 when off line. A call made from inside a running watch (the key
// reader of a message the watch shows) returns at once with the state as it stands.
uint16_t carrier_watch();

// The program ends while a call is on: the call so far goes to CALLS.LOG, its length from the
// driver's call clock or, when the driver has gone, from the moment the carrier came. True when
// a record was written.
bool log_call_in_progress();

// Hands the carrier watch and the abortable pause to the key reader through the hook record.
void install_line_hooks();

}  // namespace quorin::serial
