// A caller's way in: the welcome, the user ID and password with their three attempts, the
// callback of users marked for it, the greeting; then one command prompt at a time.
#pragma once

#include "remote/remote_host.h"

namespace quorin::remote {

inline constexpr const char* kWelcomeFile = "WELCOME.MSG";
inline constexpr const char* kHelloFile = "HELLO.MSG";

// `began_direct`: the call was taken with Ctrl-C (no callback, no greeting).
LoginResult remote_login(bool began_direct);

// The file in HomeDirectory to the output channels, whatever the caller's level; when it cannot
// be read, the built-in greeting if `builtin` applies.
void show_greeting(const char* name, bool builtin);

// One "Remote command: " line read and run.
void remote_command_prompt();

// Hangs up, waits, dials the user's callback number and has the caller log in again.
LoginResult call_back();

}  // namespace quorin::remote
