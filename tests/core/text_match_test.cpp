#include "core/text_match.h"

#include <gtest/gtest.h>

#include <string>

namespace quorin::commands {
namespace {

core::ReceivedHistory history_of(const std::string& text) {
  core::ReceivedHistory h;
  for (char c : text) core::add_to_history(h, c, core::kHistorySize);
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
  for (const Case& c : cases) EXPECT_EQ(core::match_tail(c.target, history_of(c.history)), c.match) << c.target << "|" << c.history;
}

TEST(TextMatchTest, KeepTailMovesTheEndOfAFullHistoryToItsStart) {
  std::string text;
  for (size_t i = 0; i < core::kHistorySize; ++i) text += static_cast<char>('A' + i % 26);
  core::ReceivedHistory h = history_of(text);
  ASSERT_TRUE(h.full());

  core::keep_tail(h, 8);
  EXPECT_EQ(h.text(), text.substr(core::kHistorySize - 8));

  // Asked to keep everything, it still leaves room for the next character.
  h = history_of(text);
  core::keep_tail(h, 500);
  EXPECT_EQ(h.text(), text.substr(1));
  core::add_to_history(h, '!', 500);
  EXPECT_EQ(h.length, core::kHistorySize);
  EXPECT_EQ(h.chars[core::kHistorySize - 1], '!');

  core::keep_tail(h, 0);
  EXPECT_EQ(h.length, 0u);
}

TEST(TextMatchTest, ATargetShorterThanTheHistoryIsFoundHoweverMuchCameBefore) {
  for (size_t length : {1u, 8u, 99u}) {
    const std::string target(length, 'x');
    core::ReceivedHistory h;
    // Enough noise to fill and cut the history several times over, then the target.
    for (int i = 0; i < 333; ++i) core::add_to_history(h, static_cast<char>('a' + i % 7), length);
    EXPECT_FALSE(core::match_tail(target, h));
    for (char c : target) core::add_to_history(h, c, length);
    EXPECT_TRUE(core::match_tail(target, h)) << length;
    EXPECT_LE(h.length, core::kHistorySize);
  }
}

}  // namespace
}  // namespace quorin::commands
