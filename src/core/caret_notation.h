// Caret notation: a caret followed by a letter or one of [ \ ] ^ _ stands for a control character
// (^M is CR, ^[ is ESC, ^^ is 0x1E). User-typed texts hold control characters this way.
#pragma once

#include <cstddef>

namespace quorin::core {

inline constexpr char kCaret = '^';

// Rewrites `text` in place, each caret pair that names a control code becoming that code; small
// letters count as capitals. A caret before any other character, or at the end, stays as it is.
// The text never grows.
void decode_caret_notation(char* text);

// Rewrites `text` in place, each byte 0x01..0x1F becoming a caret and the byte plus 0x40; other
// bytes stay. The text grows, so it is cut where the next character no longer fits into
// `capacity` bytes with its NUL.
void encode_caret_notation(char* text, size_t capacity);

template <size_t N>
void encode_caret_notation(char (&text)[N]) {
  encode_caret_notation(text, N);
}

}  // namespace quorin::core
