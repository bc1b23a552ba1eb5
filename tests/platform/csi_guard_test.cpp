/*
 * Checks the filter that looks at terminal input before libtermkey does. CsiGuard::filter edits
 * the buffer in place and keeps its length: the final byte of a sequence it rejects becomes '@',
 * and the rest passes unchanged. Its state carries over from one call to the next, so the tests
 * also cut each input in two. The last test feeds filtered bytes to libtermkey and expects no key
 * from them.
 */
#include "platform/csi_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_decoder.h"

namespace quorin::platform {
namespace {

std::string guarded(std::string bytes, size_t split = std::string::npos) {
  CsiGuard guard;
  // With the default split the minimum is the full size, so the first call takes everything and
  // the second gets zero bytes.
  const size_t first = std::min(split, bytes.size());
  guard.filter(bytes.data(), first);
  guard.filter(bytes.data() + first, bytes.size() - first);
  return bytes;
}

TEST(CsiGuard, OnlySequencesWithMoreThanParametersLoseTheirFinal) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Accepted and rejected forms stand close together to mark the limits: 1114111 is the highest
  // Unicode code point and passes before u, while 1114112 does not. Bytes 0x9B inside UTF-8 text
  // must not be taken for the start of a sequence. Two literals are split after \x01 because a
  // following A would be read as another hex digit.
  const Case cases[] = {
      {"private marker", "\x1b[?Z", "\x1b[?@"},
      {"intermediate", "\x1b[#A", "\x1b[#@"},
      {"8-bit CSI", "\x9b#Z", "\x9b#@"},
      {"parameters, then an intermediate", "\x1b[1;2 R", "\x1b[1;2 @"},
      {"Shift-Tab", "\x1b[Z", "\x1b[Z"},
      {"Ctrl-Up", "\x1b[1;5A", "\x1b[1;5A"},
      {"a report the program never asked for", "\x1b[?1u", "\x1b[?1@"},
      {"kitty's Ctrl-a", "\x1b[97;5u", "\x1b[97;5u"},
      {"a key by its code without the code", "\x1b[;5u", "\x1b[;5@"},
      {"no parameters before u", "\x1b[u", "\x1b[@"},
      {"an empty parameter inside", "\x1b[27;;80~", "\x1b[27;;80@"},
      {"a separator last", "\x1b[1;5;A", "\x1b[1;5;@"},
      {"modifyOtherKeys with too few parameters", "\x1b[27;5~", "\x1b[27;5@"},
      {"a function key with modifiers", "\x1b[15;5~", "\x1b[15;5~"},
      {"a sub-parameter", "\x1b[27;5:809~", "\x1b[27;5:809@"},
      {"seventeen parameters", "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7;8A", "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7;8@"},
      {"the last code point", "\x1b[1114111;3u", "\x1b[1114111;3u"},
      {"a parameter past it", "\x1b[1114112;3u", "\x1b[1114112;3@"},
      {"a parameter that would overflow", "\x1b[1;55555555555555555555555555555A", "\x1b[1;55555555555555555555555555555@"},
      {"modifyOtherKeys' Ctrl-Enter", "\x1b[27;5;13~", "\x1b[27;5;13~"},
      {"a UTF-8 byte among the parameters", "\x1b[\xd1u", "\x1b[\xd1@"},
      {"a function key", "\x1b[15~", "\x1b[15~"},
      {"text around", "a\x1b[>B?Z", "a\x1b[>@?Z"},
      {"UTF-8 with 0x9B inside", "\xd1\x9b?A", "\xd1\x9b?A"},
      {"a control byte inside", "\x1b[1\x01" "A", "\x1b[1\x01" "@"},
      {"ESC [ ends at the second [", "\x1b[1\x1b[A", "\x1b[1\x1b@A"},
      {"a C1 byte inside", "\x9b\x8c#Z", "\x9b\x8c#@"},
      {"ESC [ inside UTF-8 text", "\xc3\xa9\x1b[?Z", "\xc3\xa9\x1b[?@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guarded(c.in), c.out);
    // Cuts the input at each inner position, such as after 1, 2 and 3 bytes of ESC [ ? Z, and the
    // result must match the uncut one.
    for (size_t split = 1; split < c.in.size(); ++split) EXPECT_EQ(guarded(c.in, split), c.out) << split;
  }
}

TEST(CsiGuard, GuardedSequencesGiveNoKey) {
  // Without the guard these read past libtermkey's key table or give a key it never filled in.
  TermKeyHandle tk = open_termkey("xterm");
  ASSERT_TRUE(tk);
  for (std::string bytes : {std::string("\x1b[?Z"), std::string("\x1b[#A"), std::string("\x9b#Z"),
                            std::string("\x1b[=S"), std::string("\x9b\x8c#Z"),
                            std::string("\x1b[\xd1u"), std::string("\x1b[;5u"), std::string("\x1b[27;;;809~")}) {
    // A new guard for each input, while the libtermkey handle is shared by all of them.
    CsiGuard guard;
    guard.filter(bytes.data(), bytes.size());
    termkey_push_bytes(tk.get(), bytes.data(), bytes.size());
    TermKeyKey key{};
    while (termkey_getkey_force(tk.get(), &key) == TERMKEY_RES_KEY) EXPECT_EQ(decode_key(key).count, 0) << bytes;
  }
}

}  // namespace
}  // namespace quorin::platform
