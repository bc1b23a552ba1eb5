#include "platform/csi_guard.h"

#include <algorithm>

#include "platform/ascii.h"

namespace quorin::platform {

namespace {

constexpr uint8_t kCsi8Bit = 0x9B;
// A final it has no key for: the sequence comes out as an unknown one.
constexpr char kHarmlessFinal = '@';
constexpr uint8_t kCodeFinal = 'u';
constexpr uint8_t kTildeFinal = '~';
constexpr uint32_t kModifyOtherKeys = 27;
constexpr int kModifyOtherKeysParameters = 3;
// libtermkey reads at most this many.
constexpr int kMostParameters = 16;
// The largest parameter a key needs: the last Unicode code point.
constexpr uint32_t kLargestParameter = 0x10FFFF;

// libtermkey takes every byte up to the first in 0x40..0x7F as part of the sequence, controls and
// C1 bytes included; only digits and ';' make a plain key's parameters (':' sub-parameters are
// not libtermkey 0.22's, and the keyboard modes the renderer asks for never send them).
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7F; }
bool is_plain_parameter(uint8_t b) { return b >= '0' && b <= '9'; }

// How many continuation bytes a UTF-8 lead byte announces.
uint8_t continuations_after(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return 0;
}

}  // namespace

void CsiGuard::filter(char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (state_ == State::Csi) {
      if (is_final(b)) {
        end_sequence(bytes[i]);
      } else if (b == ';') {
        end_parameter();
      } else if (is_plain_parameter(b)) {
        // libtermkey keeps a parameter in a long and lets it overflow into a negative index.
        value_ = std::min<uint32_t>(value_ * 10 + (b - '0'), kLargestParameter + 1);
        if (value_ > kLargestParameter) marked_ = true;
        digits_ = true;
      } else {
        marked_ = true;
      }
      continue;
    }
    if (continuations_ > 0 && b >= 0x80 && b <= 0xBF) {
      --continuations_;
      continue;
    }
    continuations_ = continuations_after(b);
    if (b == kCsi8Bit || (state_ == State::Escape && b == '[')) {
      state_ = State::Csi;
      marked_ = false;
      parameters_ = 1;
      value_ = 0;
      first_value_ = 0;
      digits_ = false;
      first_has_digits_ = false;
    } else {
      state_ = b == ascii::kEsc ? State::Escape : State::Ground;
    }
  }
}

void CsiGuard::end_parameter() {
  // An empty parameter (a separator first, or two together) is read as one libtermkey never set.
  if (!digits_) marked_ = true;
  if (parameters_ == 1) {
    first_value_ = value_;
    first_has_digits_ = digits_;
  }
  if (++parameters_ > kMostParameters) marked_ = true;
  value_ = 0;
  digits_ = false;
}

void CsiGuard::end_sequence(char& final_byte) {
  const uint8_t b = static_cast<uint8_t>(final_byte);
  if (parameters_ > 1 && !digits_) marked_ = true;  // a separator last
  if (parameters_ == 1) {
    first_value_ = value_;
    first_has_digits_ = digits_;
  }
  // A key by its code ("CSI code ; modifiers u") with no code is filled from nothing, and
  // modifyOtherKeys' "CSI 27 ; modifiers ; code ~" takes its code from the third parameter.
  if (b == kCodeFinal && !first_has_digits_) marked_ = true;
  if (b == kTildeFinal && first_value_ == kModifyOtherKeys && parameters_ != kModifyOtherKeysParameters)
    marked_ = true;
  if (marked_) final_byte = kHarmlessFinal;
  state_ = State::Ground;
}

}  // namespace quorin::platform
