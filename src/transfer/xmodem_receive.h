// The receiver of the block engine: asks with NAK (checksum) or C (CRC), takes 128-byte blocks,
// a TELINK header block whenever one comes, and writes each block as soon as it is accepted.
#pragma once

#include "core/command_words.h"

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
// SOH, SYN, EOT, kGiveUp or kSenderCancelled.
int await_block();
// 0 when all 128 data bytes came, -1 for missing data, -5 for ESC.
int receive_data();
// The check value after the data of a block that began with `start`; -1 when it did not come.
int read_check_value(int start);
bool check_block(int value, int start);
void reject_block(RejectReason reason);

}  // namespace quorin::transfer
