// The daemon's own commands: --status and --unload ask the resident daemon over its socket.
#pragma once

#include <string>

namespace quorin::driver {

// Asks the resident daemon for its status text; false with a message when none answers.
bool query_status(std::string& text, std::string& error);
// Tells the resident daemon to end and waits until its socket is gone.
bool request_unload(std::string& error);

}  // namespace quorin::driver
