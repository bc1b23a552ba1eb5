#include "platform/csi_guard.h"

#include <cstring>

#include "platform/ascii.h"

namespace quorin::platform {

namespace {

constexpr uint8_t kCsi8Bit = 0x9B;
// The finals libtermkey reads through its cursor-key table.
constexpr const char* kTableFinals = "ABCDEFHPQRSZ";
// A final it has no key for: the sequence comes out as an unknown one.
constexpr char kHarmlessFinal = '@';

bool is_parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_private_marker(uint8_t b) { return b >= 0x3C && b <= 0x3F; }
bool is_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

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
    if (continuations_ > 0 && b >= 0x80 && b <= 0xBF) {
      --continuations_;
      continue;
    }
    continuations_ = continuations_after(b);
    if (continuations_ > 0) {
      state_ = State::Ground;
      continue;
    }
    if (b == kCsi8Bit) {
      state_ = State::Csi;
      marked_ = false;
      continue;
    }
    switch (state_) {
      case State::Ground:
      case State::Escape:
        if (b == ascii::kEsc) {
          state_ = State::Escape;
        } else if (state_ == State::Escape && b == '[') {
          state_ = State::Csi;
          marked_ = false;
        } else {
          state_ = State::Ground;
        }
        break;
      case State::Csi:
        if (is_parameter(b) || is_intermediate(b)) {
          if (is_private_marker(b) || is_intermediate(b)) marked_ = true;
        } else if (is_final(b)) {
          if (marked_ && std::strchr(kTableFinals, b) != nullptr) bytes[i] = kHarmlessFinal;
          state_ = State::Ground;
        } else {
          state_ = b == ascii::kEsc ? State::Escape : State::Ground;
        }
        break;
    }
  }
}

}  // namespace quorin::platform
