#include "core/caret_notation.h"

#include <cstring>
#include <string>

namespace quorin::core {
namespace {

constexpr unsigned char kControlOffset = 0x40;  // ^A is 'A' - 0x40

// The control code a caret before `c` stands for, or 0 when it stands for itself.
char control_for(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // 'A'..'Z' then [ \ ] ^ _ are the contiguous range 0x41..0x5F.
  if (c >= 'A' && c <= '_') return static_cast<char>(c - kControlOffset);
  return 0;
}

}  // namespace

void decode_caret_notation(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    const char code = in[0] == kCaret ? control_for(in[1]) : 0;
    if (code != 0) {
      *out++ = code;
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

void encode_caret_notation(char* text, size_t capacity) {
  if (capacity == 0) return;
  const std::string copy(text, strnlen(text, capacity));
  size_t n = 0;
  for (const char ch : copy) {
    const auto c = static_cast<unsigned char>(ch);
    const bool control = c >= 0x01 && c <= 0x1F;
    const size_t width = control ? 2 : 1;
    if (n + width > capacity - 1) break;
    if (control) {
      text[n++] = kCaret;
      text[n++] = static_cast<char>(c + kControlOffset);
    } else {
      text[n++] = ch;
    }
  }
  text[n] = '\0';
}

}  // namespace quorin::core
