// Waiting for a text on the line: the last characters received are kept in a short history, and
// a wait succeeds when the awaited text is the end of that history.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorin::core {

inline constexpr size_t kHistorySize = 100;

struct ReceivedHistory {
  char chars[kHistorySize] = {};
  size_t length = 0;

  bool full() const { return length >= kHistorySize; }
  void clear() { length = 0; }
  std::string_view text() const { return {chars, length}; }
};

// The one history, shared by the waits that fill it.
ReceivedHistory& received_history();
void reset_received_history();

// True when `target` equals the end of the history, a..z compared as capitals. An empty target
// matches at once.
bool match_tail(std::string_view target, const ReceivedHistory& history);

// Keeps only the last `length` characters of the history, moved to its start. Always leaves room
// for one more character, so a following add cannot overrun.
void keep_tail(ReceivedHistory& history, size_t length);

// Appends `ch`; a full history first keeps only its last `keep` characters.
void add_to_history(ReceivedHistory& history, char ch, size_t keep);

}  // namespace quorin::core
