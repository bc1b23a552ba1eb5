/*
 * Keeps the latest received characters in a fixed buffer and tests whether they end with an
 * awaited text. Characters move only when a full buffer is cut to its tail before the next one is
 * added.
 */
#include "core/text_match.h"

#include <algorithm>
#include <cstring>

namespace quorin::core {
namespace {

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

ReceivedHistory& received_history() {
  static ReceivedHistory history;
  return history;
}

void reset_received_history() { received_history() = ReceivedHistory{}; }

bool match_tail(std::string_view target, const ReceivedHistory& history) {
  const std::string_view seen = history.text();
  // Without this test the subtraction below would wrap around and substr would throw.
  if (target.size() > seen.size()) return false;
  const std::string_view end = seen.substr(seen.size() - target.size());
  return std::equal(target.begin(), target.end(), end.begin(), [](char a, char b) { return upper(a) == upper(b); });
}

void keep_tail(ReceivedHistory& history, size_t length) {
  const size_t kept = std::min({length, history.length, kHistorySize - 1});
  // Source and destination can overlap, which memcpy does not allow.
  std::memmove(history.chars, history.chars + history.length - kept, kept);
  history.length = kept;
}

void add_to_history(ReceivedHistory& history, char ch, size_t keep) {
  if (history.full()) keep_tail(history, keep);
  history.chars[history.length++] = ch;
}

}  // namespace quorin::core
