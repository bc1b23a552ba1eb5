// The line during a transfer: 8 data bits and no parity, whatever the session uses, and the
// session's own word length and parity back afterwards. Calls in a row do nothing after the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "serial/read_result.h"

namespace quorin::transfer {

void enter_transfer_line();
void leave_transfer_line();
// The session's settings have just been set on the line again: leaving transfer mode must not
// put back the ones saved when it was entered.
void forget_transfer_line();

// The drain before a send. A receiver started before the command has asked already (C, or NAK)
// and would not ask again for seconds, so a request that is the last byte before the line goes
// quiet is returned to be taken as the first answer; anything else that came is dropped, and
// TimedOut says no request was kept.
serial::ReadResult drain_keeping_request();

// What take_arrived took: Ok with the count (0 when nothing waited), or Esc or CarrierLost as
// transfer_receive gives them.
struct ArrivedRun {
  serial::ReadEnd end = serial::ReadEnd::Ok;
  size_t count = 0;
};
// Up to out.size() bytes that have already arrived, at once and without waiting, for a protocol
// that takes a block as a run. The keys (ESC) and the carrier are looked at once a run, so ESC
// stops a transfer at any rate while a block costs no look per byte.
ArrivedRun take_arrived(std::span<uint8_t> out);
// Fills `out` from the line: what has arrived in runs as take_arrived takes them, and a byte still
// to come waited for up to `units` as transfer_receive waits. Ok, or how the read ended first.
serial::ReadEnd receive_exactly(std::span<uint8_t> out, uint16_t units);

}  // namespace quorin::transfer
