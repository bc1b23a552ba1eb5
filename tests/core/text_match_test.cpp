#include "core/text_match.h"

#include <gtest/gtest.h>

#include <string>

namespace quorin::core {
namespace {

ReceivedHistory history_of(const std::string& text) {
  ReceivedHistory h;
  for (char c : text) add_to_history(h, c, kHistorySize);
  return h;
}

TEST(TextMatchTest, MatchTailComparesTheEndsWithoutRegardToCaseOfLetters) {
  struct Case {
    const char* target;
    const char* history;
    bool match;
  } cases[] = {
      {"OK", "Modem OK", true},
      {"ok", "Modem OK", true},
      {"OK", "modem ok", true},
      {"OK", "OK then", false},     // only the end counts
      {"OK", "K", false},           // history used up first
      {"", "", true},               // an empty target matches at once
      {"", "anything", true},
      {"word:", "Password:", true},
      {"WORD:", "PassworD;", false},
      {"\r", "line\r", true},
      {"[", "{", false},            // only a..z are folded: [ and { stay apart
      {"\xe9", "\xc9", false},      // nor letters beyond ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(match_tail(c.target, history_of(c.history)), c.match) << c.target << "|" << c.history;
}

TEST(TextMatchTest, KeepTailMovesTheEndOfAFullHistoryToItsStart) {
  std::string text;
  for (size_t i = 0; i < kHistorySize; ++i) text += static_cast<char>('A' + i % 26);
  ReceivedHistory h = history_of(text);
  ASSERT_TRUE(h.full());

  keep_tail(h, 8);
  EXPECT_EQ(h.text(), text.substr(kHistorySize - 8));

  // Asked to keep everything, it still leaves room for the next character.
  h = history_of(text);
  keep_tail(h, 500);
  EXPECT_EQ(h.text(), text.substr(1));
  add_to_history(h, '!', 500);
  EXPECT_EQ(h.length, kHistorySize);
  EXPECT_EQ(h.chars[kHistorySize - 1], '!');

  keep_tail(h, 0);
  EXPECT_EQ(h.length, 0u);
}

TEST(TextMatchTest, ATargetShorterThanTheHistoryIsFoundHoweverMuchCameBefore) {
  for (size_t length : {1u, 8u, 99u}) {
    const std::string target(length, 'x');
    ReceivedHistory h;
    // Enough noise to fill and cut the history several times over, then the target.
    for (int i = 0; i < 333; ++i) add_to_history(h, static_cast<char>('a' + i % 7), length);
    EXPECT_FALSE(match_tail(target, h));
    for (char c : target) add_to_history(h, c, length);
    EXPECT_TRUE(match_tail(target, h)) << length;
    EXPECT_LE(h.length, kHistorySize);
  }
}

}  // namespace
}  // namespace quorin::core
