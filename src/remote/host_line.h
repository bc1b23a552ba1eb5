// The host's changes of the line's bit rate, which the active settings follow so that the
// settings applied when REMOTE ends are the ones it started with.
#pragma once

#include <cstdint>

namespace quorin::remote {

void set_line_rate(uint16_t index);
// A call that starts again (a callback's connection) counts its length from now on.
void restart_call_clock();

}  // namespace quorin::remote
