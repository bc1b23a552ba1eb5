// CHAT: the operator and the caller type to each other; each side sees both.
#pragma once

#include "core/command_words.h"

namespace quorin::remote {

// Until ESC from either side or the carrier is gone. Always 2.
core::CommandStatus chat_command(const core::CommandWords& words);

}  // namespace quorin::remote
