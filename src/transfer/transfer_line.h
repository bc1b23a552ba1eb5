// The line during a transfer: 8 data bits and no parity, whatever the session uses, and the
// session's own word length and parity back afterwards. Calls in a row do nothing after the first.
#pragma once

namespace quorin::transfer {

void enter_transfer_line();
void leave_transfer_line();

}  // namespace quorin::transfer
