/*
 * Writes and reads frames one byte at a time, so the host's byte order does not matter.
 * append_frame adds to the end of a send buffer; take_frame copies one frame out and leaves it to
 * the caller to skip `used` bytes and call again.
 */
#include "driver/common/protocol.h"

namespace quorin::driver::wire {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

uint16_t get16(std::span<const uint8_t> in, size_t at) {
  // A field past the end reads as 0, so a caller that must tell the two apart checks the length
  // first.
  if (at + 2 > in.size()) return 0;
  return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

uint32_t get32(std::span<const uint8_t> in, size_t at) {
  return static_cast<uint32_t>(get16(in, at)) | (static_cast<uint32_t>(get16(in, at + 2)) << 16);
}

void append_frame(std::vector<uint8_t>& out, Msg type, std::span<const uint8_t> payload) {
  out.push_back(static_cast<uint8_t>(type));
  put16(out, static_cast<uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

void append_frame(std::vector<uint8_t>& out, Msg type, std::string_view text) {
  append_frame(out, type, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<Frame> take_frame(std::span<const uint8_t> in, size_t& used, bool& bad) {
  used = 0;
  bad = false;
  if (in.size() < kHeaderSize) return std::nullopt;
  const size_t len = get16(in, 1);
  // Tested before completeness: the 16-bit field can say up to 65535, and such a frame is refused
  // at once instead of being waited for.
  if (len > kMaxPayload) {
    bad = true;
    return std::nullopt;
  }
  if (in.size() < kHeaderSize + len) return std::nullopt;
  Frame f;
  f.type = static_cast<Msg>(in[0]);
  f.payload.assign(in.begin() + kHeaderSize, in.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + len));
  used = kHeaderSize + len;
  return f;
}

}  // namespace quorin::driver::wire
