// The carrier watch: notices calls starting and ending, stamps and logs each finished call and
// sets the modem up again when a call ends. The key reader runs it on every poll.
#pragma once

#include <cstdint>

namespace quorin::serial {

// The carrier state read, 0 when off line. A call made from inside a running watch (the key
// reader of a message the watch shows) returns at once with the state as it stands.
uint16_t carrier_watch();

}  // namespace quorin::serial
