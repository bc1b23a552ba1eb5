/*
 * Tests the conversion between control bytes and their caret form in both directions. Both
 * functions work in place: decoding can only shorten the text, while encoding lengthens it and has
 * to stop at the end of the array it is given. The last test chains the two and shows that only
 * the case of letters after a caret is lost.
 */
#include "core/caret_notation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quorin::core {
namespace {

// Works on its own copy. Returning through c_str() cuts the result at the new NUL, because the
// string keeps its old length after decoding: "^M" still has size 2 when only "\r" is left.
std::string decoded(std::string text) {
  decode_caret_notation(text.data());
  return text.c_str();
}

TEST(CaretNotationTest, DecodesLettersAndTheFiveSigns) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    // For example 'M' is 0x4D, and taking away 0x40 gives 0x0D, the carriage return; the small
    // letter must give the same byte.
    EXPECT_EQ(decoded(std::string{'^', c}), std::string(1, static_cast<char>(c - 0x40))) << c;
    EXPECT_EQ(decoded(std::string{'^', static_cast<char>(c + 32)}), std::string(1, static_cast<char>(c - 0x40))) << c;
  }
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"^[", "\x1b"},
      {"^\\", "\x1c"},
      {"^]", "\x1d"},
      {"^^", "\x1e"},
      {"^_", "\x1f"},
      {"^^A", "\x1e" "A"},        // the second caret is used up by the first
      {"ATDT555^M", "ATDT555\r"},
      {"^`^@^1^ ^{^?", "^`^@^1^ ^{^?"},  // a caret before anything else stands for itself
      {"^1^M", "^1\r"},           // and the character after it is read normally
      {"^ ^A", "^ \x01"},
      {"AB^", "AB^"},             // trailing caret
      {"^", "^"},
      {"", ""},
      {"\xe9^m\xe9", "\xe9\r\xe9"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.expected) << c.text;
}

TEST(CaretNotationTest, EncodesControlBytesAndLeavesTheRest) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\rATZ\r", "^MATZ^M"},
      {"\x01\x7f", "^A\x7f"},
      {"\x1b\x1c\x1d\x1e\x1f", "^[^\\^]^^^_"},
      {"^A stays", "^A stays"},
      {"\x80\xff", "\x80\xff"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char buffer[41];
    std::strcpy(buffer, c.text);
    encode_caret_notation(buffer);
    EXPECT_STREQ(buffer, c.expected) << c.expected;
  }
}

TEST(CaretNotationTest, EncodingStopsAtTheEndOfTheBuffer) {
  char buffer[6] = "a\rb\r";  // grows to 6 characters, 5 fit with the NUL
  encode_caret_notation(buffer);
  EXPECT_STREQ(buffer, "a^Mb");  // a caret is never split from its letter
  // All 4 bytes are in use, so the last one is given up for the NUL.
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator
  encode_caret_notation(full);
  EXPECT_STREQ(full, "abc");
}

TEST(CaretNotationTest, DecodingThenEncodingGivesTheTextBackInCapitals) {
  for (const char* text : {"ATS0=0E1V1Q0X1^M", "^l^g", "^[[2J^^^_", "x^y^", "^1^@"}) {
    char buffer[41];
    std::strcpy(buffer, text);
    decode_caret_notation(buffer);
    encode_caret_notation(buffer);
    std::string expected = text;
    // A control byte does not remember the case of its letter, so "x^y^" comes back as "x^Y^". The
    // closing caret has no partner and is left alone.
    for (size_t i = 0; i + 1 < expected.size(); ++i)
      if (expected[i] == '^' && expected[i + 1] >= 'a' && expected[i + 1] <= 'z') expected[i + 1] -= 32;
    EXPECT_STREQ(buffer, expected.c_str()) << text;
  }
}

}  // namespace
}  // namespace quorin::core
