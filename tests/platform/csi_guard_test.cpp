#include "platform/csi_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_decoder.h"

namespace quorin::platform {
namespace {

std::string guarded(std::string bytes, size_t split = std::string::npos) {
  CsiGuard guard;
  const size_t first = std::min(split, bytes.size());
  guard.filter(bytes.data(), first);
  guard.filter(bytes.data() + first, bytes.size() - first);
  return bytes;
}

TEST(CsiGuard, OnlyMarkedCursorKeySequencesLoseTheirFinal) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"private marker", "\x1b[?Z", "\x1b[?@"},
      {"intermediate", "\x1b[#A", "\x1b[#@"},
      {"8-bit CSI", "\x9b#Z", "\x9b#@"},
      {"parameters, then an intermediate", "\x1b[1;2 R", "\x1b[1;2 @"},
      {"Shift-Tab", "\x1b[Z", "\x1b[Z"},
      {"Ctrl-Up", "\x1b[1;5A", "\x1b[1;5A"},
      {"kitty's keyboard reply", "\x1b[?1u", "\x1b[?1u"},
      {"a function key", "\x1b[15~", "\x1b[15~"},
      {"text around", "a\x1b[>B?Z", "a\x1b[>@?Z"},
      {"UTF-8 with 0x9B inside", "\xd1\x9b?A", "\xd1\x9b?A"},
      {"ESC ends an open sequence", "\x1b[?\x1b[A", "\x1b[?\x1b[A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guarded(c.in), c.out);
    for (size_t split = 1; split < c.in.size(); ++split) EXPECT_EQ(guarded(c.in, split), c.out) << split;
  }
}

TEST(CsiGuard, GuardedSequencesGiveNoKey) {
  // Without the guard these read past libtermkey's key table.
  TermKeyHandle tk = open_termkey("xterm");
  ASSERT_TRUE(tk);
  for (std::string bytes : {std::string("\x1b[?Z"), std::string("\x1b[#A"), std::string("\x9b#Z"),
                            std::string("\x1b[=S")}) {
    CsiGuard guard;
    guard.filter(bytes.data(), bytes.size());
    termkey_push_bytes(tk.get(), bytes.data(), bytes.size());
    TermKeyKey key{};
    while (termkey_getkey_force(tk.get(), &key) == TERMKEY_RES_KEY) EXPECT_EQ(decode_key(key).count, 0) << bytes;
  }
}

}  // namespace
}  // namespace quorin::platform
