// The carrier watch: notices calls starting and ending, stamps and logs each finished call and
// sets the modem up again when a call ends. The key reader runs it on every poll.
#pragma once

#include <cstdint>

namespace quorin::serial {

// The carrier state read, 0 when off line. A call made from inside a running watch (the key
// reader of a message the watch shows) returns at once with the state as it stands.
uint16_t carrier_watch();

// Hands the carrier watch and the abortable pause to the key reader through the hook record.
void install_line_hooks();

}  // namespace quorin::serial
