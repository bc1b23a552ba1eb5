// The line during a transfer: 8 data bits and no parity, whatever the session uses, and the
// session's own word length and parity back afterwards. Calls in a row do nothing after the first.
#pragma once

namespace quorin::transfer {

void enter_transfer_line();
void leave_transfer_line();
// The session's settings have just been set on the line again: leaving transfer mode must not
// put back the ones saved when it was entered.
void forget_transfer_line();

}  // namespace quorin::transfer
