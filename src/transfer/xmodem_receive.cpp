/*
 * Receives one file over the serial line in 128-byte blocks. receive_file settles the name and
 * opens the file, then loops: await_block finds the start of the block it needs, receive_data
 * fills the shared buffer, read_check_value and check_block test it, and the block is either
 * written and ACKed or handed to reject_block, which spends a try. Block number, tries, check mode
 * and the header's remaining length live in transfer_state(), so they must be set before the first
 * await_block. An EOT with all bytes written keeps the file; other ends of the loop delete it.
 */
#include "transfer/xmodem_receive.h"

#include <cstdio>
#include <cstring>

#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/crc16.h"
#include "transfer/messages.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/xmodem_send.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;
using serial::ReadEnd;
using serial::ReadResult;

constexpr const char* kCantOpen = "\r\nCan't open %s\r\n";
constexpr const char* kReadyToReceive = "File open ready to receive";
constexpr const char* kReceivingBlock = "Receiving block #%4d: Error # %3d, Total Errors %3d.";
constexpr const char* kRemaining = " (%lu)";
constexpr const char* kWriteError = "Write error";
constexpr const char* kWriteErrorMessage = "\r\nWrite error: %s not received.\r\n";

constexpr int kRequests = 6;
constexpr uint16_t kBlockStartUnits = 100;
constexpr uint16_t kSecondCanUnits = 10;
constexpr uint16_t kHeaderByteUnits = 10;
constexpr uint16_t kDataByteUnits = 50;
constexpr uint16_t kChecksumUnits = 20;
constexpr uint16_t kCrcByteUnits = 50;
constexpr uint16_t kQuietUnits = 10;
constexpr int16_t kBlockTries = 10;

// The bytes are cast before the shift, since a top byte of 0x80 or more moved up by 24 would not
// fit a signed int. The bytes 2C 01 00 00 give 300.
uint32_t le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
uint16_t le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void show_block_notice() {
  const TransferState& s = transfer_state();
  char text[96];
  int n = std::snprintf(text, sizeof text, kReceivingBlock, s.block_count, s.block_errors, s.total_errors);
  // snprintf returns the length the full text would have had, so n must be below the buffer size
  // before it serves as an offset; otherwise the room left would wrap to a huge value.
  if (s.header_mode && n > 0 && static_cast<size_t>(n) < sizeof text) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), kRemaining,
                  static_cast<unsigned long>(s.remaining_length));
  }
  screen::show_notice(text);
}

// The first call asks up to six times; a CAN must be followed by a second one to count. What
// the last ask brought when none gave a block start.
ReadResult opening_request() {
  TransferState& s = transfer_state();
  // Cleared before the asking starts, so later calls of await_block wait for a block without
  // sending requests.
  s.first_response = false;
  ReadResult c{ReadEnd::TimedOut};
  for (int ask = 0; ask < kRequests; ++ask) {
    serial::send_char(s.checksum_mode ? ascii::kNak : kCrcRequest);
    c = serial::transfer_receive(kBlockStartUnits);
    if (c.is(ascii::kSoh) || c.is(ascii::kSyn) || c.end == ReadEnd::Esc) return c;
    if (c.is(ascii::kCan)) {
      // When no second CAN follows, c holds whatever came instead, and the asking goes on while
      // asks are left.
      c = serial::wait_char(kSecondCanUnits);
      if (c.is(ascii::kCan)) return {ReadEnd::Cancelled};
    }
  }
  return c;
}

void take_header() {
  TransferState& s = transfer_state();
  s.remaining_length = le32(s.block + kHeaderLengthOffset);
  s.header_time = le16(s.block + kHeaderTimeOffset);
  s.header_date = le16(s.block + kHeaderDateOffset);
  // A 300-byte file starts with 128 here. One of 44 bytes starts with 44, which keeps the padding
  // of its single block out of the file.
  s.write_length = static_cast<uint16_t>(s.remaining_length < kBlockSize ? s.remaining_length : kBlockSize);
  s.header_mode = true;
}

// After a block is written the header's length limits what the next one may add.
void count_down_header_length() {
  TransferState& s = transfer_state();
  // Held at 0 because the unsigned length would wrap. With 300 bytes announced, remaining_length
  // goes 300, 172, 44, 0 and the blocks write 128, 128 and 44 bytes. A block after that writes
  // nothing but is still ACKed.
  s.remaining_length = s.remaining_length > kBlockSize ? s.remaining_length - kBlockSize : 0;
  s.write_length = static_cast<uint16_t>(s.remaining_length > kBlockSize ? kBlockSize : s.remaining_length);
}

}  // namespace

// Lets the line fall silent before the NAK goes out, or leftover data bytes would be read as the
// start of the next block. Plain silence (NoStart) costs a try but is not counted as an error. The
// NAK is sent even when the last try is gone, so callers must look at retries_left afterwards.
void reject_block(RejectReason reason) {
  TransferState& s = transfer_state();
  // The decrement below turns this one try into none, so ESC ends the transfer whatever count was
  // left.
  if (reason == RejectReason::EscInData) s.retries_left = 1;
  for (;;) {
    const ReadResult c = serial::transfer_receive(kQuietUnits);
    if (c.silent()) break;
    if (c.end == ReadEnd::Esc) {
      // ESC must end a transfer even while the line is being drained.
      s.retries_left = 1;
      break;
    }
  }
  --s.retries_left;
  if (reason != RejectReason::NoStart) {
    ++s.block_errors;
    ++s.total_errors;
  }
  serial::send_char(ascii::kNak);
}

// Bad starts are rejected and repeats of the block before are swallowed inside this loop, so
// receive_file does not write a repeat twice. Errors in the data or the check value are left to
// the caller.
ReadResult await_block() {
  constexpr ReadResult kGaveUp{ReadEnd::GaveUp};
  TransferState& s = transfer_state();
  bool can_seen = false;
  for (;;) {
    if (serial::carrier_dropped()) return {ReadEnd::CarrierLost};
    ReadResult c;
    if (s.first_response) {
      c = opening_request();
      if (c.end == ReadEnd::Cancelled || c.end == ReadEnd::CarrierLost) return c;
      // A byte of noise passes this test and is judged below like any later block start.
      if (!c.ok()) return kGaveUp;
    } else {
      c = serial::transfer_receive(kBlockStartUnits);
    }
    bool wrong_start = false;
    if (c.is(ascii::kSyn)) {
      const ReadResult number = serial::transfer_receive(kHeaderByteUnits);
      const ReadResult complement = serial::transfer_receive(kHeaderByteUnits);
      // A header block is known by number 0 with complement 0xFF; SYN with another pair is a wrong
      // start.
      if (number.is(0) && complement.is(0xFF)) return c;
      wrong_start = true;
    }
    if (c.is(ascii::kEot)) return c;
    if (block_notice_due()) show_block_notice();
    if (wrong_start) {
      reject_block(RejectReason::WrongStart);
    } else if (c.silent()) {
      reject_block(RejectReason::NoStart);
    } else if (c.is(ascii::kCan)) {
      if (can_seen) return {ReadEnd::Cancelled};
      can_seen = true;
    } else if (c.end == ReadEnd::Esc) {
      s.retries_left = 0;
      return kGaveUp;
    } else if (!c.is(ascii::kSoh)) {
      reject_block(RejectReason::WrongStart);
    } else {
      const ReadResult number = serial::transfer_receive(kHeaderByteUnits);
      const ReadResult complement = serial::transfer_receive(kHeaderByteUnits);
      if (number.end == ReadEnd::Esc || complement.end == ReadEnd::Esc) {
        s.retries_left = 0;
        return kGaveUp;
      }
      // The bytes are added as int, so the sum cannot wrap: 5 and 250 give 255 and pass, 5 and 251
      // give 256 and are rejected.
      if (!number.ok() || !complement.ok() || number.byte + complement.byte != 0xFF) {
        reject_block(RejectReason::WrongComplement);
      } else if (number.byte == s.block_number) {
        return c;
      } else if (number.byte == ((s.block_number - 1) & 0xFF)) {
        // The sender missed the ACK of the block before: take the repeat and say so again.
        serial::pause_and_flush(kQuietUnits);
        // The repeat's data is flushed unread, nothing is written and no try is spent. When block
        // 0 is awaited, the one before it is (0 - 1) & 0xFF = 255.
        serial::send_char(ascii::kAck);
      } else {
        reject_block(RejectReason::WrongNumber);
      }
    }
    if (s.retries_left <= 0) return kGaveUp;
  }
}

ReadEnd receive_data() {
  const ReadEnd e = receive_exactly(transfer_state().block, kDataByteUnits);
  if (e == ReadEnd::Esc) transfer_state().retries_left = 0;
  return e;
}

// A header block carries a one-byte checksum even in a CRC transfer, so the start byte counts
// before the mode. The CRC comes high byte first: 0x12 and 0x34 make 0x1234.
CheckValue read_check_value(uint8_t start) {
  if (start == ascii::kSyn || transfer_state().checksum_mode) {
    const ReadResult c = serial::transfer_receive(kChecksumUnits);
    return {c.end, c.byte};
  }
  const ReadResult high = serial::transfer_receive(kCrcByteUnits);
  const ReadResult low = serial::transfer_receive(kCrcByteUnits);
  if (!high.ok()) return {high.end};
  if (!low.ok()) return {low.end};
  return {ReadEnd::Ok, static_cast<uint16_t>(high.byte << 8 | low.byte)};
}

// The sum is kept modulo 256: 128 SUB bytes of 26 each add up to 3328, which is 13 times 256, so
// their checksum is 0. The start byte must be the one that began this block, or the wrong kind of
// check is applied.
bool check_block(uint16_t value, uint8_t start) {
  TransferState& s = transfer_state();
  if (start == ascii::kSyn || s.checksum_mode) {
    uint8_t sum = 0;
    for (uint8_t b : s.block) sum = static_cast<uint8_t>(sum + b);
    return sum == (value & 0xFF);
  }
  return crc16_of(s.block) == value;
}

// Refusals come before the file is opened for writing, so they have nothing to delete. Once it is
// open, all ends pass through the code below the loop.
core::CommandStatus receive_file(const ReceiveRequest& request) {
  TransferState& s = transfer_state();
  core::ProgramState& program = core::program_state();

  if (!resolve_receive_name(s.path, request.name)) return core::kStatusFailed;
  leave_transfer_line();
  if (commands::refused_to_caller(s.path)) return core::kStatusFailed;
  switch (settle_existing_file(s.path)) {
    case ExistingFile::GoOn:
      break;
    case ExistingFile::Declined:
      return core::kStatusFailed;
    case ExistingFile::NoFreeName:
      // Nobody is there to choose another name, and the sender would wait out its whole first wait.
      enter_transfer_line();
      // Two CANs, as a single one does not cancel the sender in this engine.
      serial::send_char(ascii::kCan);
      serial::send_char(ascii::kCan);
      serial::pause_and_flush(kQuietUnits);
      leave_transfer_line();
      return core::kStatusFailed;
  }
  enter_transfer_line();
  s.file.reset(platform::dos_fopen(s.path, "wb"));
  if (s.file) receiving_into(s.file, s.path);
  if (!s.file) {
    screen::close_notice();
    leave_transfer_line();
    char text[kPathSize + 16];
    std::snprintf(text, sizeof text, kCantOpen, s.path);
    commands::show_message(text);
    enter_transfer_line();
    return core::kStatusFailed;
  }
  leave_transfer_line();
  screen::show_notice(kReadyToReceive);
  tell_caller(kReadyToReceive);
  enter_transfer_line();

  // The state outlives a transfer, so it is set afresh: a leftover header_mode or write_length
  // would cut the new file's blocks short.
  s.retries_left = kBlockTries;
  s.header_mode = false;
  s.write_length = kBlockSize;
  s.block_number = 1;
  s.block_count = 1;
  s.first_response = true;
  s.checksum_mode = !request.crc;
  program.transfer_active = true;
  s.block_errors = 0;
  s.total_errors = 0;
  restart_block_notice();

  // Holds the start byte that picks the kind of check and, after the loop, the reason it ended.
  ReadResult r;
  bool write_failed = false;
  for (;;) {
    r = await_block();
    if (!r.is(ascii::kSoh) && !r.is(ascii::kSyn)) break;
    const ReadEnd e = receive_data();
    if (e != ReadEnd::Ok) {
      reject_block(e == ReadEnd::Esc ? RejectReason::EscInData : RejectReason::MissingData);
      if (s.retries_left > 0) continue;
      r = {ReadEnd::GaveUp};
      break;
    }
    const CheckValue v = read_check_value(r.byte);
    if (!v.ok() || !check_block(v.value, r.byte)) {
      reject_block(RejectReason::BadCheck);
      if (s.retries_left > 0) continue;
      r = {ReadEnd::GaveUp};
      break;
    }
    if (r.is(ascii::kSyn)) {
      // block_number is not advanced for a header, so the same data block is still awaited. If the
      // ACK is lost, the repeated header is taken again.
      take_header();
      serial::send_char(ascii::kAck);
      continue;
    }
    // The ACK waits for this write, so a block that fwrite did not take in full is not confirmed.
    // A write_length of 0 passes, since fwrite then returns 0.
    if (commands::upload_room_short(s.file.get()) ||
        std::fwrite(s.block, 1, s.write_length, s.file.get()) < s.write_length) {
      write_failed = true;
      break;
    }
    if (s.header_mode) count_down_header_length();
    serial::send_char(ascii::kAck);
    // Wraps from 255 to 0 as the byte on the wire does, while block_count goes on for the notice.
    s.block_number = (s.block_number + 1) & 0xFF;
    ++s.block_count;
    s.block_errors = 0;
    s.retries_left = kBlockTries;
  }

  if (block_notice_behind()) show_block_notice();
  program.transfer_active = false;
  // Buffered bytes that cannot reach the disk fail the file as a failed write does.
  receive_ended();
  // The close comes before the answer to EOT, so the sender does not hear of success while
  // buffered bytes could still fail.
  if (!platform::close_checked(s.file)) write_failed = true;
  core::CommandStatus status = core::kStatusFailed;
  if (r.is(ascii::kEot) && !write_failed) {
    serial::send_char(ascii::kAck);
    // The time is set after the close, because a later write would stamp the file with the present
    // time.
    if (s.header_mode && s.header_date != 0 && s.header_time != 0) {
      platform::set_file_time(s.path, s.header_date, s.header_time);
    }
    status = core::kStatusDone;
  } else {
    if (write_failed) screen::show_notice(kWriteError);
    // A sender that cancelled needs no CANs back; after other failures it may still be sending and
    // must be told to stop.
    if (r.end != ReadEnd::Cancelled) {
      serial::drain_line();
      serial::send_char(ascii::kCan);
      serial::send_char(ascii::kCan);
      serial::pause_and_flush(kQuietUnits);
    }
    platform::dos_delete(s.path);
  }
  screen::close_notice();
  leave_transfer_line();
  if (write_failed) {
    char text[kPathSize + 40];
    std::snprintf(text, sizeof text, kWriteErrorMessage, s.path);
    commands::show_message(text);
  }
  return status;
}

}  // namespace quorin::transfer
