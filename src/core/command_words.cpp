/*
 * Holds the one CommandWords instance, built on first use and shared by its callers.
 */
#include "core/command_words.h"

namespace quorin::core {

CommandWords& command_words() {
  static CommandWords words;
  return words;
}

}  // namespace quorin::core
