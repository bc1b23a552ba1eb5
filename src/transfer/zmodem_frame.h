// ZMODEM's frames as bytes: the hex and binary headers (CRC-16 and CRC-32), the data subpackets
// with their ZDLE escapes, and a reader that takes the line a byte at a time and says when a
// header, a subpacket, damage or the peer's cancel has come. Nothing here touches the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorin::transfer::zmodem {

inline constexpr uint8_t kPad = '*';
inline constexpr uint8_t kDle = 0x18;  // ZDLE, also CAN
inline constexpr uint8_t kBin16 = 'A';
inline constexpr uint8_t kHex = 'B';
inline constexpr uint8_t kBin32 = 'C';
// The ZDLE sequences that end a subpacket.
inline constexpr uint8_t kCrcE = 'h';  // end of frame, header follows
inline constexpr uint8_t kCrcG = 'i';  // frame goes on, no answer wanted
inline constexpr uint8_t kCrcQ = 'j';  // frame goes on, ZACK wanted
inline constexpr uint8_t kCrcW = 'k';  // end of frame, ZACK wanted
inline constexpr uint8_t kRub0 = 'l';  // an escaped 0x7F
inline constexpr uint8_t kRub1 = 'm';  // an escaped 0xFF
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

enum FrameType : uint8_t {
  kRqInit = 0, kRInit = 1, kSInit = 2, kAck = 3, kFile = 4, kSkip = 5, kNak = 6, kAbort = 7, kFin = 8,
  kRpos = 9, kData = 10, kEof = 11, kFerr = 12, kCrc = 13, kChallenge = 14, kCompl = 15, kCan = 16,
  kFreeCnt = 17, kCommand = 18, kStderr = 19,
};

// ZRINIT's capability bits (ZF0) and ZFILE's conversion and management options.
inline constexpr uint8_t kCanFdx = 0x01;
inline constexpr uint8_t kCanOvio = 0x02;
inline constexpr uint8_t kCanFc32 = 0x20;
inline constexpr uint8_t kEscCtl = 0x40;
inline constexpr uint8_t kConvBinary = 1;
inline constexpr uint8_t kConvResume = 3;

inline constexpr size_t kMaxSubpacket = 8192;

// The four header bytes: ZP0..ZP3 hold a position low byte first; ZF0 is ZP3, ZF1 is ZP2.
using HeaderBytes = std::array<uint8_t, 4>;
HeaderBytes position_bytes(uint32_t position);
uint32_t header_position(const HeaderBytes& h);
inline constexpr size_t kZf0 = 3;
inline constexpr size_t kZf1 = 2;

// What is put on the line, appended to `out`.
void put_hex_header(std::vector<uint8_t>& out, uint8_t type, const HeaderBytes& h);
void put_binary_header(std::vector<uint8_t>& out, uint8_t type, const HeaderBytes& h, bool crc32, bool escape_controls);
// `sent_before` is the byte the line got last when `out` is empty (a CR after '@' is escaped).
void put_subpacket(std::vector<uint8_t>& out, std::span<const uint8_t> data, uint8_t end, bool crc32, bool escape_controls,
                   uint8_t sent_before = 0);
// The sender's and receiver's cancel: eight CANs and as many backspaces to tidy a terminal.
void put_cancel(std::vector<uint8_t>& out);

enum class Event : uint8_t { None, Header, Subpacket, BadHeader, BadSubpacket, Cancelled };

class Reader {
 public:
  // What the next bytes are expected to be: a header (anything before one is skipped) or a data
  // subpacket of at most `limit` bytes checked with the given CRC.
  void expect_header();
  void expect_subpacket(bool crc32, size_t limit = kMaxSubpacket);
  Event feed(uint8_t byte);
  // As feed for each byte of `bytes` until one gives an event; `used` says how many were taken.
  // A subpacket's plain bytes go in as whole runs.
  Event feed_run(std::span<const uint8_t> bytes, size_t& used);

  // The last header.
  uint8_t type = 0;
  HeaderBytes header{};
  bool header_crc32 = false;
  // The last subpacket.
  uint8_t end = 0;
  std::vector<uint8_t> data;
  // Bytes skipped while looking for a header.
  size_t skipped = 0;

 private:
  enum class State : uint8_t { Hunt, Pad, PadDle, Binary, Hex, HexCr, HexLf, Data, DataCrc };
  Event restart(Event e);
  Event take_header_byte(uint8_t b);
  Event finish_binary();
  Event finish_hex();
  Event take_data_byte(uint8_t b, bool escaped);

  State state_ = State::Hunt;
  bool escaped_ = false;
  int cans_ = 0;
  bool binary_crc32_ = false;
  bool data_crc32_ = false;
  bool fresh_ = false;  // the next data byte starts a new subpacket
  size_t limit_ = kMaxSubpacket;
  std::array<uint8_t, 16> raw_{};
  size_t raw_count_ = 0;
  size_t raw_want_ = 0;
  std::array<uint8_t, 4> crc_{};
  size_t crc_count_ = 0;
};

}  // namespace quorin::transfer::zmodem
