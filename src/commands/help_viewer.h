// The help viewer: HELP shows a topic of QUOHELP.HLP page by page, to the local user or a remote
// caller; "?" in a menu asks for the highlighted item's topic the same way.
#pragma once

#include "core/command_words.h"

namespace quorin::commands {

// HELP [topic]: MAIN without a word. 2, or 8 when the help file cannot be opened.
core::CommandStatus help_command(const core::CommandWords& words);

// Runs HELP for item `item` of menu `menu` ("HELP 2,3"), or, in the Help menu's command list,
// for the command named by the first 8 characters of the highlighted line.
core::CommandStatus context_help(int menu, int item, const char* help_menu_line = nullptr);

}  // namespace quorin::commands
