// The command table: every named action in dispatch order with who may run it. It lives with the
// program because its rows name the handlers of every layer; start-up hands it to the dispatcher.
#pragma once

#include <span>

#include "commands/dispatcher.h"

namespace quorin::app {

// The 47 commands, then the end row (an empty name).
std::span<const commands::CommandEntry> command_table();

}  // namespace quorin::app
