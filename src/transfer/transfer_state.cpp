/*
 * Holds the single transfer state, created on first use, and the search helpers around it.
 */
#include "transfer/transfer_state.h"

#include <cstring>

namespace quorin::transfer {

TransferState& transfer_state() {
  static TransferState state;
  return state;
}

void reset_transfer_state() {
  TransferState& s = transfer_state();
  // Must precede the assignment, which would lose the open handle.
  if (s.file != nullptr) std::fclose(s.file);
  s = TransferState{};
}

bool find_file(const char* pattern, bool first, uint8_t attributes) {
  platform::FoundFile& found = transfer_state().found;
  // Only the name is cleared, so find_next can still continue from the rest of `found`.
  std::memset(found.name, 0, sizeof found.name);
  return first ? platform::find_first(pattern, attributes, found) : platform::find_next(found);
}

size_t directory_prefix_length(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') length = i + 1;
  }
  return length;
}

}  // namespace quorin::transfer
