// The host's changes of the line's bit rate, which the active settings follow so that the
// settings applied when REMOTE ends are the ones it started with; and its hang-up.
#pragma once

#include <cstdint>

namespace quorin::remote {

void set_line_rate(uint16_t index);
// A call that starts again (a callback's connection) counts its length from now on.
void restart_call_clock();
// Hangs up once what was sent to the caller has had the time to go out at the line's rate, so
// that the last words of a call (the goodbye, the denial, the callback notice) reach the caller.
void hang_up_after_output();

}  // namespace quorin::remote
