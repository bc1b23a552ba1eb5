// The one dispatcher of named actions: menus, the terminal's command prompt, the start-up
// command, command files, the help viewer and remote callers write a line into
// core::command_line and run it here. The first word is looked up in the command table; who
// may run it follows from the security level, remote mode and command files.
#pragma once

#include <cstdint>
#include <span>

#include "core/command_words.h"

namespace quorin::commands {

// Access bits of a command-table row.
inline constexpr uint16_t kAllowLocal = 1;        // offered to the keyboard user (not tested)
inline constexpr uint16_t kAllowCommandFile = 2;  // may run while a command file runs
inline constexpr uint16_t kAllowRemote = 4;       // may run while remote mode is active

struct CommandEntry {
  const char* name;
  core::CommandHandler handler;
  uint16_t flags;
};

// Command names are looked up by at most this many characters.
inline constexpr size_t kCommandNameMax = 9;

struct DispatcherState {
  // The 47 commands in dispatch order, then the end row (an empty name); the program hands it
  // over at start-up, since its rows name the handlers of every layer above this one.
  std::span<const CommandEntry> table;
};

DispatcherState& dispatcher_state();
void reset_dispatcher_state();  // the table too: install it again after

void install_command_table(std::span<const CommandEntry> table);
std::span<const CommandEntry> command_table();

// Runs the text in core::command_line; an empty line does nothing and gives 2.
core::CommandStatus run_command_line();
// Looks `name` (upper case) up, checks who may run it, and runs it or hands the line to the
// command interpreter.
core::CommandStatus dispatch_command(const char* name);

// Splits a private copy of the command line into words and runs the row's handler with them.
core::CommandStatus run_handler(const CommandEntry& row);

}  // namespace quorin::commands
