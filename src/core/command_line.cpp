/*
 * Keeps one global command buffer ending in a NUL while it is replaced or extended, silently
 * dropping what exceeds 100 characters.
 */
#include "core/command_line.h"

#include <cstring>

namespace quorin::core {

char command_line[kCommandLineSize] = {};

void set_command(const char* text) {
  // Emptied first, so a null text clears the line.
  command_line[0] = '\0';
  append_command(text);
}

void append_command(const char* text) {
  if (text == nullptr) return;
  std::size_t length = std::strlen(command_line);
  while (*text != '\0' && length + 1 < kCommandLineSize) command_line[length++] = *text++;
  command_line[length] = '\0';
}

}  // namespace quorin::core
