// How a read from the line, or a piece of a transfer built on such reads, ended: with what it
// waited for, or why without it.
#pragma once

#include <cstdint>

namespace quorin::serial {

enum class ReadEnd : uint8_t {
  Ok,           // the byte (or what the piece waited for) came
  TimedOut,     // nothing came within the wait
  CarrierLost,  // the carrier dropped during a transfer
  Esc,          // ESC from the keyboard or the remote caller
  Cancelled,    // the far end cancelled the transfer
  GaveUp,       // the piece gave up: its tries ran out or ESC ended them
};

struct ReadResult {
  ReadEnd end = ReadEnd::TimedOut;
  uint8_t byte = 0;  // when ok()

  static constexpr ReadResult of(uint8_t b) { return {ReadEnd::Ok, b}; }
  constexpr bool ok() const { return end == ReadEnd::Ok; }
  constexpr bool is(uint8_t b) const { return ok() && byte == b; }
  // Nothing more comes of waiting: the wait ran out or the carrier went.
  constexpr bool silent() const { return end == ReadEnd::TimedOut || end == ReadEnd::CarrierLost; }
  friend constexpr bool operator==(const ReadResult&, const ReadResult&) = default;
};

}  // namespace quorin::serial
