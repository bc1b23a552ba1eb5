/*
 * Keeps the state that the transfer routines share: one TransferState and one record of the file
 * being received. Around them are the pacing of the block notice, the clean-up of a partial file
 * and the file search that fills `found`.
 */
#include "transfer/transfer_state.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "platform/renderer.h"

namespace quorin::transfer {

TransferState& transfer_state() {
  static TransferState state;
  return state;
}

bool block_notice_due() {
  TransferState& s = transfer_state();
  const uint64_t now = platform::pc().clock->monotonic_ns();
  // A changed error count is drawn at once; otherwise a frame interval must have passed.
  const bool due = s.notice_errors != s.block_errors || now - s.notice_drawn_ns >= platform::Renderer::kFrameIntervalNs;
  s.notice_behind = !due;
  if (due) {
    s.notice_drawn_ns = now;
    s.notice_errors = s.block_errors;
  }
  return due;
}

void restart_block_notice() {
  TransferState& s = transfer_state();
  // Differs from a count that starts at 0, so the next block is drawn without waiting for the
  // interval.
  s.notice_errors = UINT16_MAX;
  s.notice_behind = false;
}

// Reading clears the flag, so one skipped drawing is reported once.
bool block_notice_behind() {
  TransferState& s = transfer_state();
  const bool behind = s.notice_behind;
  s.notice_behind = false;
  return behind;
}

void reset_transfer_state() {
  transfer_state() = TransferState{};
  partial_receive() = PartialReceive{};
}

PartialReceive& partial_receive() {
  static PartialReceive partial;
  return partial;
}

// Only the address of `file` is kept, so it must stay alive until receive_ended.
void receiving_into(platform::UniqueFile& file, const char* path) {
  PartialReceive& p = partial_receive();
  p.owner = &file;
  std::snprintf(p.path, sizeof p.path, "%s", path);
}

void receive_ended() { partial_receive() = PartialReceive{}; }

bool discard_partial_receive(char (&path)[kPathSize]) {
  PartialReceive& p = partial_receive();
  if (p.owner == nullptr || !*p.owner) return false;
  // Closed before the delete, since DOS may not delete an open file; the path is copied out before
  // receive_ended clears it.
  p.owner->reset();
  std::memcpy(path, p.path, sizeof path);
  platform::dos_delete(p.path);
  receive_ended();
  return true;
}

bool find_file(const char* pattern, bool first, uint8_t attributes) {
  platform::FoundFile& found = transfer_state().found;
  // Only the name is cleared, because find_next needs the rest of the record to go on.
  std::memset(found.name, 0, sizeof found.name);
  return first ? platform::find_first(pattern, attributes, found) : platform::find_next(found);
}

// "C:\A\B.TXT" gives 5, "A:B.TXT" gives 2 and "B.TXT" gives 0.
size_t directory_prefix_length(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') length = i + 1;
  }
  return length;
}

}  // namespace quorin::transfer
