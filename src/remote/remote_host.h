// REMOTE: QUORIN as a dial-in host. The modem is set to answer; each caller logs in against
// QUORIN.SEC and types commands that run through the dispatcher under the caller's level, their
// output going to the local screen and the caller alike; call after call until the operator
// presses ESC while the host waits, or a caller uses LOCAL.
#pragma once

#include "core/command_words.h"

namespace quorin::remote {

// How a call's login went.
enum class LoginResult { LoggedIn, Failed };

// REMOTE [D...] [L...] [rings]: 4 for any other word, 8 when the security file or the modem is
// not usable, 2 when the host was left.
core::CommandStatus remote_command(const core::CommandWords& words);
core::CommandStatus remote_host(const core::CommandWords& words);

// Ends the call: the caller told goodbye and the line hung up, the modem no longer answering, the
// bit rate back, the caller's statistics written once, level and channels back to local. The BYE
// Always 2.
core::CommandStatus end_call();
// BYE: ends the call.
core::CommandStatus bye_command(const core::CommandWords& words);

// LOCAL: with option L, ends the call and the host. 2, or 8 when not allowed.
core::CommandStatus local_command(const core::CommandWords& words);

}  // namespace quorin::remote
