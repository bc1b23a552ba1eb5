/*
 * Writes and reads ZMODEM frames. The put functions append wire bytes to the caller's vector,
 * escaping them and adding the CRC. Reader goes the other way as a state machine: it hunts for a
 * pad and ZDLE, collects a binary or hex header, checks it and returns an event. A finished header
 * leaves it hunting, so a caller that expects data must call expect_subpacket before feeding the
 * next byte. feed_run is a quicker way through the same states for a whole buffer.
 */
#include "transfer/zmodem_frame.h"

#include <algorithm>
#include <optional>

#include "transfer/crc16.h"
#include "transfer/crc32.h"

namespace quorin::transfer::zmodem {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kHigh = 0x80;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDleChar = 0x10;
constexpr uint8_t kEscapeBit = 0x40;
// Five in a row cancel; eight are sent, so a peer that loses up to three of them at either end
// still counts five.
constexpr size_t kCancelCans = 5;
constexpr size_t kCancelSent = 8;
constexpr size_t kBinary16Bytes = 7;  // type, four header bytes, CRC-16
constexpr size_t kBinary32Bytes = 9;
// Two digits for each of the same seven bytes a CRC-16 binary header has.
constexpr size_t kHexDigits = 14;
constexpr char kHexDigitsOut[] = "0123456789abcdef";

constexpr bool flow_control(uint8_t b) { return (b & ~kHigh) == kXon || (b & ~kHigh) == kXoff; }

// What a byte asks of the sender, looked up once a byte: the line must never see a raw ZDLE, DLE
// or flow-control byte, nor (for telnet and rlogin) a CR after '@'; an escaping receiver wants
// every control byte hidden.
enum class Escape : uint8_t { No, Yes, AfterAt };
using EscapeTable = std::array<Escape, 256>;

// The high bit is ignored, so 0x98 is escaped as 0x18 is. With escape_controls, the 0x60 test
// takes 0x00-0x1F and 0x80-0x9F, CR among them, so AfterAt is left for the plain table alone.
constexpr EscapeTable make_escape_table(bool escape_controls) {
  EscapeTable t{};
  for (unsigned i = 0; i < 256; ++i) {
    const uint8_t low = static_cast<uint8_t>(i & ~kHigh);
    if (low == kDle || low == kDleChar || low == kXon || low == kXoff || (escape_controls && (i & 0x60) == 0)) {
      t[i] = Escape::Yes;
    } else if (low == kCr) {
      t[i] = Escape::AfterAt;
    }
  }
  return t;
}

constexpr EscapeTable kEscapePlain = make_escape_table(false);
constexpr EscapeTable kEscapeControls = make_escape_table(true);

bool needs_escape(uint8_t b, uint8_t before, bool escape_controls) {
  const Escape e = (escape_controls ? kEscapeControls : kEscapePlain)[b];
  return e == Escape::Yes || (e == Escape::AfterAt && (before & ~kHigh) == '@');
}

// The bytes a subpacket's run of plain data stops at: ZDLE and flow control.
constexpr std::array<bool, 256> make_stop_table() {
  std::array<bool, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = i == kDle || flow_control(static_cast<uint8_t>(i));
  return t;
}

constexpr std::array<bool, 256> kStopsRun = make_stop_table();

void put_escaped(std::vector<uint8_t>& out, uint8_t b, bool escape_controls) {
  // The test looks at the byte last written to the wire: '@' then CR goes out as '@', ZDLE, 0x4D.
  const uint8_t before = out.empty() ? 0 : out.back();
  if (needs_escape(b, before, escape_controls)) {
    out.push_back(kDle);
    out.push_back(b ^ kEscapeBit);
  } else {
    out.push_back(b);
  }
}

void put_hex(std::vector<uint8_t>& out, uint8_t b) {
  out.push_back(static_cast<uint8_t>(kHexDigitsOut[b >> 4]));
  out.push_back(static_cast<uint8_t>(kHexDigitsOut[b & 0x0F]));
}

std::optional<uint8_t> hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

bool ends_subpacket(uint8_t c) { return c == kCrcE || c == kCrcG || c == kCrcQ || c == kCrcW; }

// The byte a ZDLE sequence stands for; none when the sequence is not one.
std::optional<uint8_t> unescape(uint8_t c) {
  if (c == kRub0) return kDel;
  if (c == kRub1) return 0xFF;
  // Only 0x40-0x5F and 0xC0-0xDF pass, so 0x58 gives back 0x18. Anything else after a ZDLE is
  // damage, unless the caller has already taken it as a subpacket's end.
  if ((c & 0x60) == kEscapeBit) return static_cast<uint8_t>(c ^ kEscapeBit);
  return std::nullopt;
}

}  // namespace

HeaderBytes position_bytes(uint32_t position) {
  // Low byte first: position 1024 (0x400) becomes 00 04 00 00.
  return {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position >> 16),
          static_cast<uint8_t>(position >> 24)};
}

uint32_t header_position(const HeaderBytes& h) {
  // Widened before the shift, since a uint8_t would become a signed int and a top byte of 0x80 or
  // more would reach its sign bit.
  return static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 | static_cast<uint32_t>(h[2]) << 16 |
         static_cast<uint32_t>(h[3]) << 24;
}

void put_hex_header(std::vector<uint8_t>& out, uint8_t type, const HeaderBytes& h) {
  out.insert(out.end(), {kPad, kPad, kDle, kHex});
  // The CRC runs over the bytes themselves, not their digits, and goes out high byte first, so a
  // reader that runs it on over all seven bytes ends at 0.
  uint16_t crc = crc16_add(0, type);
  put_hex(out, type);
  for (uint8_t b : h) {
    crc = crc16_add(crc, b);
    put_hex(out, b);
  }
  put_hex(out, static_cast<uint8_t>(crc >> 8));
  put_hex(out, static_cast<uint8_t>(crc));
  out.push_back(kCr);
  out.push_back(kLf | kHigh);
  // A receiver that stopped on XOFF is let go again; the final headers need no more input.
  if (type != kFin && type != kAck) out.push_back(kXon);
}

void put_binary_header(std::vector<uint8_t>& out, uint8_t type, const HeaderBytes& h, bool crc32,
                       bool escape_controls) {
  out.insert(out.end(), {kPad, kDle, crc32 ? kBin32 : kBin16});
  put_escaped(out, type, escape_controls);
  for (uint8_t b : h) put_escaped(out, b, escape_controls);
  if (crc32) {
    uint32_t crc = crc32_add(kCrc32Start, type);
    // CRC-32 is inverted and sent low byte first; with that form the reader's running CRC ends at
    // a fixed residue. It covers the bytes before escaping, and its own bytes are escaped like the
    // rest.
    crc = ~crc32_add(crc, h);
    for (int i = 0; i < 4; ++i) put_escaped(out, static_cast<uint8_t>(crc >> (8 * i)), escape_controls);
  } else {
    const uint16_t crc = crc16_add(crc16_add(0, type), h);
    put_escaped(out, static_cast<uint8_t>(crc >> 8), escape_controls);
    put_escaped(out, static_cast<uint8_t>(crc), escape_controls);
  }
}

// `data` must not point into `out`, whose storage can move in the resize. `sent_before` is the
// last byte already on the line and counts only when `out` is empty; otherwise the last byte in
// `out` is used.
void put_subpacket(std::vector<uint8_t>& out, std::span<const uint8_t> data, uint8_t end, bool crc32,
                   bool escape_controls, uint8_t sent_before) {
  // At most two bytes each: the room is made once and written through a pointer, and the size
  // set to what was written.
  const size_t start = out.size();
  out.resize(start + 2 * data.size());
  uint8_t* o = out.data() + start;
  const EscapeTable& table = escape_controls ? kEscapeControls : kEscapePlain;
  uint8_t before = start == 0 ? sent_before : out[start - 1];
  for (uint8_t b : data) {
    const Escape e = table[b];
    if (e == Escape::Yes || (e == Escape::AfterAt && (before & ~kHigh) == '@')) {
      *o++ = kDle;
      b ^= kEscapeBit;
    }
    *o++ = b;
    before = b;
  }
  // Cut back before anything is appended, as a push_back may move the storage and leave `o`
  // dangling. With 1024 data bytes of which 10 were escaped, 2048 bytes of room shrink to 1034.
  out.resize(static_cast<size_t>(o - out.data()));
  // This ZDLE and the end code go out raw, for together they mark the end. The CRC takes in the
  // end code but not the ZDLE.
  out.push_back(kDle);
  out.push_back(end);
  if (crc32) {
    uint32_t crc = crc32_add(kCrc32Start, data);
    crc = ~crc32_add(crc, end);
    for (int i = 0; i < 4; ++i) put_escaped(out, static_cast<uint8_t>(crc >> (8 * i)), escape_controls);
  } else {
    const uint16_t crc = crc16_add(crc16_of(data), end);
    put_escaped(out, static_cast<uint8_t>(crc >> 8), escape_controls);
    put_escaped(out, static_cast<uint8_t>(crc), escape_controls);
  }
  if (end == kCrcW) out.push_back(kXon);
}

void put_cancel(std::vector<uint8_t>& out) {
  // A Reader fed this reports one cancel: the fifth ZDLE sets its count back to 0, the last three
  // bring it to 3, and the first backspace clears it.
  out.insert(out.end(), kCancelSent, kDle);
  out.insert(out.end(), kCancelSent + 2, kBackspace);
}

void Reader::expect_header() {
  // The count of ZDLEs in a row is left alone, so a cancel already under way is still recognised.
  state_ = State::Hunt;
  escaped_ = false;
  skipped = 0;
}

void Reader::expect_subpacket(bool crc32, size_t limit) {
  state_ = State::Data;
  escaped_ = false;
  data_crc32_ = crc32;
  // A larger limit is cut to kMaxSubpacket. The limit and CRC kind then hold for each subpacket
  // that follows without a new header.
  limit_ = limit < kMaxSubpacket ? limit : kMaxSubpacket;
  data.clear();
  fresh_ = false;
}

Event Reader::restart(Event e) {
  state_ = State::Hunt;
  escaped_ = false;
  return e;
}

Event Reader::feed(uint8_t b) {
  // Counted ahead of the states, so a cancel works anywhere. Within data the second ZDLE already
  // gives BadSubpacket, but restart keeps the count and the fifth still gives Cancelled.
  if (b == kDle) {
    if (++cans_ >= static_cast<int>(kCancelCans)) {
      cans_ = 0;
      return restart(Event::Cancelled);
    }
  } else {
    cans_ = 0;
  }
  // Flow control the line lets through is never part of a frame: senders escape it.
  if (flow_control(b) && state_ != State::Hex) return Event::None;
  switch (state_) {
    case State::Hunt:
      if (b == kPad) {
        state_ = State::Pad;
      } else {
        ++skipped;
      }
      return Event::None;
    case State::Pad:
      if (b == kDle) {
        state_ = State::PadDle;
      } else if (b != kPad) {
        // Further pads stay in this state, so the one pad of a binary header and the two of a hex
        // header are both accepted.
        state_ = State::Hunt;
        ++skipped;
      }
      return Event::None;
    case State::PadDle:
      raw_count_ = 0;
      escaped_ = false;
      if (b == kBin16 || b == kBin32) {
        binary_crc32_ = b == kBin32;
        raw_want_ = binary_crc32_ ? kBinary32Bytes : kBinary16Bytes;
        state_ = State::Binary;
      } else if (b == kHex) {
        raw_want_ = kHexDigits;
        state_ = State::Hex;
      } else if (b != kDle) {
        restart(Event::None);
        ++skipped;
      }
      return Event::None;
    case State::Binary:
      return take_header_byte(b);
    case State::Hex: {
      const std::optional<uint8_t> v = hex_value(b);
      if (!v) return restart(Event::BadHeader);
      // For a hex header raw_ holds one digit's value per entry, 14 in all; for a binary header it
      // holds whole bytes. finish_hex joins the digits.
      raw_[raw_count_++] = *v;
      if (raw_count_ == raw_want_) state_ = State::HexCr;
      return Event::None;
    }
    case State::HexCr:
      if ((b & ~kHigh) == kCr) {
        state_ = State::HexLf;
        return Event::None;
      }
      break;
    case State::HexLf:
      if ((b & ~kHigh) == kLf) return finish_hex();
      break;
    case State::Data:
    case State::DataCrc:
      // The CRC bytes are escaped like data, so both states share this step. The flag lives in the
      // reader, so a ZDLE and its partner may come in separate calls.
      if (escaped_) {
        escaped_ = false;
        return take_data_byte(b, true);
      }
      if (b == kDle) {
        escaped_ = true;
        return Event::None;
      }
      return take_data_byte(b, false);
  }
  // A hex header without its CR LF: the byte after it starts the hunt for the next one.
  const Event e = finish_hex();
  // finish_hex has set the state to Hunt, so a pad that came in place of CR or LF must be put to
  // use here or the next header would lose its start.
  if (b == kPad) state_ = State::Pad;
  return e;
}

// Stops at the first event, with `used` counting the byte that caused it. The caller deals with
// the event, and with `data`, before passing the rest, because what follows may need
// expect_subpacket first.
Event Reader::feed_run(std::span<const uint8_t> bytes, size_t& used) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::Data && !escaped_) {
      if (fresh_) {
        data.clear();
        fresh_ = false;
      }
      // At the limit there is no room and the byte goes to feed: a plain one gives BadSubpacket,
      // while a ZDLE can still begin the subpacket's end. A full 1024 bytes under a limit of 1024
      // is thus accepted.
      const size_t room = limit_ > data.size() ? limit_ - data.size() : 0;
      const size_t most = std::min(bytes.size() - i, room);
      size_t stop = i;
      while (stop < i + most && !kStopsRun[bytes[stop]]) ++stop;
      if (stop > i) {
        data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                    bytes.begin() + static_cast<std::ptrdiff_t>(stop));
        // These bytes bypass feed, so the ZDLE count it would have cleared is cleared here.
        cans_ = 0;
        i = stop;
        continue;
      }
      // An escaped data byte is taken here too; a subpacket's end, a cancel, flow control and
      // damage go a byte at a time.
      if (room > 0 && cans_ == 0 && bytes[i] == kDle && i + 1 < bytes.size()) {
        // Both bytes of the pair must be at hand; a ZDLE that is last in the buffer goes through
        // feed, which remembers it for the next call.
        const uint8_t c = bytes[i + 1];
        const std::optional<uint8_t> v =
            c != kDle && !flow_control(c) && !ends_subpacket(c) ? unescape(c) : std::nullopt;
        if (v) {
          data.push_back(*v);
          i += 2;
          continue;
        }
      }
    }
    const Event e = feed(bytes[i++]);
    if (e != Event::None) {
      used = i;
      return e;
    }
  }
  used = i;
  return Event::None;
}

Event Reader::take_header_byte(uint8_t b) {
  if (escaped_) {
    escaped_ = false;
    const std::optional<uint8_t> v = unescape(b);
    if (!v) return restart(Event::BadHeader);
    b = *v;
  } else if (b == kDle) {
    escaped_ = true;
    return Event::None;
  }
  raw_[raw_count_++] = b;
  return raw_count_ == raw_want_ ? finish_binary() : Event::None;
}

Event Reader::finish_binary() {
  const std::span<const uint8_t> bytes(raw_.data(), raw_want_);
  bool good;
  if (binary_crc32_) {
    // Running the CRC over the bytes and their own CRC gives a constant when they are whole, so
    // the received CRC need not be taken out and compared.
    good = crc32_add(kCrc32Start, bytes) == kCrc32Residue;
  } else {
    good = crc16_of(bytes) == 0;
  }
  if (!good) return restart(Event::BadHeader);
  // Set only once the CRC is good, so a damaged header leaves the previous type and position
  // standing.
  type = raw_[0];
  for (size_t i = 0; i < 4; ++i) header[i] = raw_[1 + i];
  header_crc32 = binary_crc32_;
  return restart(Event::Header);
}

Event Reader::finish_hex() {
  uint8_t bytes[kBinary16Bytes];
  uint16_t crc = 0;
  for (size_t i = 0; i < kBinary16Bytes; ++i) {
    // Two digits make a byte, the first being the high half: 1 and 8 give 0x18.
    bytes[i] = static_cast<uint8_t>(raw_[2 * i] << 4 | raw_[2 * i + 1]);
    crc = crc16_add(crc, bytes[i]);
  }
  if (crc != 0) return restart(Event::BadHeader);
  type = bytes[0];
  for (size_t i = 0; i < 4; ++i) header[i] = bytes[1 + i];
  header_crc32 = false;
  return restart(Event::Header);
}

Event Reader::take_data_byte(uint8_t b, bool escaped) {
  // Done before the end code is looked at, so an empty subpacket gives empty data and not the
  // bytes of the one before.
  if (fresh_ && state_ == State::Data) {
    data.clear();
    fresh_ = false;
  }
  if (escaped) {
    // An end code counts only while data is being read; among the CRC bytes it fails in unescape
    // and the subpacket is bad.
    if (state_ == State::Data && ends_subpacket(b)) {
      end = b;
      crc_count_ = 0;
      state_ = State::DataCrc;
      return Event::None;
    }
    const std::optional<uint8_t> v = unescape(b);
    if (!v) return restart(Event::BadSubpacket);
    b = *v;
  }
  if (state_ == State::Data) {
    if (data.size() >= limit_) return restart(Event::BadSubpacket);
    data.push_back(b);
    return Event::None;
  }
  crc_[crc_count_++] = b;
  const size_t want = data_crc32_ ? 4 : 2;
  if (crc_count_ < want) return Event::None;
  bool good;
  if (data_crc32_) {
    uint32_t crc = crc32_add(kCrc32Start, data);
    // Same order as the sender's: data, end code, then the CRC bytes.
    crc = crc32_add(crc, end);
    good = crc32_add(crc, std::span<const uint8_t>(crc_.data(), 4)) == kCrc32Residue;
  } else {
    const uint16_t crc = crc16_add(crc16_add(crc16_of(data), end), std::span<const uint8_t>(crc_.data(), 2));
    good = crc == 0;
  }
  if (!good) return restart(Event::BadSubpacket);
  // More subpackets follow a ZCRCG or ZCRCQ; a header follows the others.
  if (end == kCrcG || end == kCrcQ) {
    state_ = State::Data;
    // The data stays for the caller to read and is dropped when the next subpacket's bytes come
    // in.
    fresh_ = true;
  } else {
    state_ = State::Hunt;
  }
  return Event::Subpacket;
}

}  // namespace quorin::transfer::zmodem
