#include "transfer/transfer_state.h"

#include <cstdio>
#include <cstring>

namespace quorin::transfer {

TransferState& transfer_state() {
  static TransferState state;
  return state;
}

void reset_transfer_state() {
  TransferState& s = transfer_state();
  if (s.file != nullptr) std::fclose(s.file);
  s = TransferState{};
  partial_receive() = PartialReceive{};
}

PartialReceive& partial_receive() {
  static PartialReceive partial;
  return partial;
}

void receiving_into(FILE* file, const char* path) {
  PartialReceive& p = partial_receive();
  p.file = file;
  std::snprintf(p.path, sizeof p.path, "%s", path);
}

void receive_ended() { partial_receive() = PartialReceive{}; }

bool discard_partial_receive(char (&path)[kPathSize]) {
  PartialReceive& p = partial_receive();
  if (p.file == nullptr) return false;
  std::fclose(p.file);
  // The receiver's own record of the file must not be closed a second time.
  if (transfer_state().file == p.file) transfer_state().file = nullptr;
  std::memcpy(path, p.path, sizeof path);
  platform::dos_delete(p.path);
  receive_ended();
  return true;
}

bool find_file(const char* pattern, bool first, uint8_t attributes) {
  platform::FoundFile& found = transfer_state().found;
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
