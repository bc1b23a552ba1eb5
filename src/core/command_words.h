// What a command's handler reads and returns: the current command line split into words, and a
// status that tells the caller (a menu, the terminal prompt, a command file's #IF) how it went.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin::core {

using CommandStatus = uint16_t;
inline constexpr CommandStatus kStatusDone = 2;
inline constexpr CommandStatus kStatusBadParameter = 4;  // run_command_line says so
inline constexpr CommandStatus kStatusFailed = 8;        // failed, cancelled or refused
inline constexpr CommandStatus kStatusDenied = 16;       // inside the dispatcher only

inline constexpr size_t kMaxWords = 32;

// What a handler is given: word 0 is the command name as typed, and `line` the whole line as
// typed (for handlers that read past the words' splitting). Both point into the caller's copy of
// the line and stay valid only while the handler runs.
struct CommandWords {
  uint16_t count = 0;
  char* words[kMaxWords] = {};
  const char* line = "";
};

using CommandHandler = CommandStatus (*)(const CommandWords& words);

}  // namespace quorin::core
