// The receiver of the block engine: asks with NAK (checksum) or C (CRC), takes 128-byte blocks,
// a TELINK header block whenever one comes, and writes each block as soon as it is accepted.
#pragma once

#include <cstdint>

#include "core/command_words.h"
#include "serial/read_result.h"

namespace quorin::transfer {

// One file to receive: its name as the command gave it, and whether to ask for CRC blocks.
struct ReceiveRequest {
  const char* name = "";
  bool crc = false;
};

// Receives into the file the request names: kStatusDone, or kStatusFailed with the partial file
// deleted.
core::CommandStatus receive_file(const ReceiveRequest& request);

// The pieces, for the tests and the fuzz target of the block reader.
enum class RejectReason : uint8_t { NoStart, WrongStart, WrongComplement, WrongNumber, MissingData, EscInData, BadCheck };
// The start of the block awaited (SOH, or SYN for a header block) or EOT; Cancelled when the
// sender sent CAN CAN, CarrierLost when the carrier went, GaveUp when the tries ran out or ESC
// was typed.
serial::ReadResult await_block();
// The 128 data bytes into the block: Ok, or how the read ended without them (ESC ends the tries).
serial::ReadEnd receive_data();
// The checksum (8 bits) or CRC (16) after the data of a block that began with `start`.
struct CheckValue {
  serial::ReadEnd end = serial::ReadEnd::TimedOut;
  uint16_t value = 0;
  constexpr bool ok() const { return end == serial::ReadEnd::Ok; }
};
CheckValue read_check_value(uint8_t start);
// Whether the check value matches the block's data.
bool check_block(uint16_t value, uint8_t start);
void reject_block(RejectReason reason);

}  // namespace quorin::transfer
