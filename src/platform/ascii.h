// The ASCII control codes the package sends, receives and draws, named once for every layer.
#pragma once

#include <cstdint>

namespace quorin::platform::ascii {

inline constexpr uint8_t kNul = 0x00;
inline constexpr uint8_t kSoh = 0x01;  // XMODEM: a 128-byte block follows
inline constexpr uint8_t kEtx = 0x03;  // Ctrl-C
inline constexpr uint8_t kEot = 0x04;  // XMODEM: end of the file
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kBel = 0x07;
inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kFf = 0x0C;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kSo = 0x0E;
inline constexpr uint8_t kSi = 0x0F;
inline constexpr uint8_t kXon = 0x11;   // DC1, Ctrl-Q
inline constexpr uint8_t kXoff = 0x13;  // DC3, Ctrl-S
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kSyn = 0x16;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kSub = 0x1A;  // Ctrl-Z: the end of a CP/M text file
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kDel = 0x7F;

}  // namespace quorin::platform::ascii
