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

uint32_t le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
uint16_t le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void show_block_notice() {
  const TransferState& s = transfer_state();
  char text[96];
  int n = std::snprintf(text, sizeof text, kReceivingBlock, s.block_count, s.block_errors, s.total_errors);
  if (s.header_mode && n > 0 && static_cast<size_t>(n) < sizeof text) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), kRemaining,
                  static_cast<unsigned long>(s.remaining_length));
  }
  screen::show_notice(text);
}

// The first call asks up to six times; a CAN must be followed by a second one to count.
int opening_request() {
  TransferState& s = transfer_state();
  s.first_response = false;
  int c = serial::kTimedOut;
  for (int ask = 0; ask < kRequests; ++ask) {
    serial::send_char(s.checksum_mode ? ascii::kNak : kCrcRequest);
    c = serial::transfer_receive(kBlockStartUnits);
    if (c == ascii::kSoh || c == ascii::kSyn || c == serial::kEscTyped) return c;
    if (c == ascii::kCan) {
      c = serial::wait_char(kSecondCanUnits);
      if (c == ascii::kCan) return kSenderCancelled;
    }
  }
  return c;
}

void take_header() {
  TransferState& s = transfer_state();
  s.remaining_length = le32(s.block + kHeaderLengthOffset);
  s.header_time = le16(s.block + kHeaderTimeOffset);
  s.header_date = le16(s.block + kHeaderDateOffset);
  s.write_length = static_cast<uint16_t>(s.remaining_length < kBlockSize ? s.remaining_length : kBlockSize);
  s.header_mode = true;
}

// After a block is written the header's length limits what the next one may add.
void count_down_header_length() {
  TransferState& s = transfer_state();
  s.remaining_length = s.remaining_length > kBlockSize ? s.remaining_length - kBlockSize : 0;
  s.write_length = static_cast<uint16_t>(s.remaining_length > kBlockSize ? kBlockSize : s.remaining_length);
}

}  // namespace

void reject_block(RejectReason reason) {
  TransferState& s = transfer_state();
  if (reason == RejectReason::EscInData) s.retries_left = 1;
  for (;;) {
    const int c = serial::transfer_receive(kQuietUnits);
    if (c == serial::kTimedOut) break;
    if (c == serial::kEscTyped) {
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

int await_block() {
  TransferState& s = transfer_state();
  bool can_seen = false;
  for (;;) {
    if (serial::carrier_dropped()) return kGiveUp;
    int c;
    if (s.first_response) {
      c = opening_request();
      if (c == serial::kEscTyped || c == kSenderCancelled) return c == kSenderCancelled ? c : kGiveUp;
      if (c == serial::kTimedOut) return kGiveUp;
    } else {
      c = serial::transfer_receive(kBlockStartUnits);
    }
    bool wrong_start = false;
    if (c == ascii::kSyn) {
      const int number = serial::transfer_receive(kHeaderByteUnits);
      const int complement = serial::transfer_receive(kHeaderByteUnits);
      if (number == 0 && complement == 0xFF) return ascii::kSyn;
      wrong_start = true;
    }
    if (c == ascii::kEot) return ascii::kEot;
    show_block_notice();
    if (wrong_start) {
      reject_block(RejectReason::WrongStart);
    } else if (c == serial::kTimedOut) {
      reject_block(RejectReason::NoStart);
    } else if (c == ascii::kCan) {
      if (can_seen) return kSenderCancelled;
      can_seen = true;
    } else if (c == serial::kEscTyped) {
      s.retries_left = 0;
      return kGiveUp;
    } else if (c != ascii::kSoh) {
      reject_block(RejectReason::WrongStart);
    } else {
      const int number = serial::transfer_receive(kHeaderByteUnits);
      const int complement = serial::transfer_receive(kHeaderByteUnits);
      if (number == serial::kEscTyped || complement == serial::kEscTyped) {
        s.retries_left = 0;
        return kGiveUp;
      }
      if (number < 0 || complement < 0 || number + complement != 0xFF) {
        reject_block(RejectReason::WrongComplement);
      } else if (number == s.block_number) {
        return ascii::kSoh;
      } else if (number == ((s.block_number - 1) & 0xFF)) {
        // The sender missed the ACK of the block before: take the repeat and say so again.
        serial::pause_and_flush(kQuietUnits);
        serial::send_char(ascii::kAck);
      } else {
        reject_block(RejectReason::WrongNumber);
      }
    }
    if (s.retries_left <= 0) return kGiveUp;
  }
}

int receive_data() {
  TransferState& s = transfer_state();
  for (uint8_t& slot : s.block) {
    const int c = serial::transfer_receive(kDataByteUnits);
    if (c == serial::kTimedOut) return -1;
    if (c == serial::kEscTyped) {
      s.retries_left = 0;
      return serial::kEscTyped;
    }
    slot = static_cast<uint8_t>(c);
  }
  return 0;
}

int read_check_value(int start) {
  if (start == ascii::kSyn || transfer_state().checksum_mode) {
    const int c = serial::transfer_receive(kChecksumUnits);
    return c < 0 ? -1 : c;
  }
  const int high = serial::transfer_receive(kCrcByteUnits);
  const int low = serial::transfer_receive(kCrcByteUnits);
  return high < 0 || low < 0 ? -1 : high * 256 + low;
}

bool check_block(int value, int start) {
  TransferState& s = transfer_state();
  if (start == ascii::kSyn || s.checksum_mode) {
    uint8_t sum = 0;
    for (uint8_t b : s.block) sum = static_cast<uint8_t>(sum + b);
    return sum == (value & 0xFF);
  }
  return crc16_of(s.block) == value;
}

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
      serial::send_char(ascii::kCan);
      serial::send_char(ascii::kCan);
      serial::pause_and_flush(kQuietUnits);
      leave_transfer_line();
      return core::kStatusFailed;
  }
  enter_transfer_line();
  s.file = platform::dos_fopen(s.path, "wb");
  if (s.file != nullptr) receiving_into(s.file, s.path);
  if (s.file == nullptr) {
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

  int r;
  bool write_failed = false;
  for (;;) {
    r = await_block();
    if (r != ascii::kSoh && r != ascii::kSyn) break;
    s.skip_write = r == ascii::kSyn;
    const int e = receive_data();
    if (e != 0) {
      reject_block(e == serial::kEscTyped ? RejectReason::EscInData : RejectReason::MissingData);
      if (s.retries_left > 0) continue;
      r = kGiveUp;
      break;
    }
    const int v = read_check_value(r);
    if (v == -1 || !check_block(v, r)) {
      reject_block(RejectReason::BadCheck);
      if (s.retries_left > 0) continue;
      r = kGiveUp;
      break;
    }
    if (r == ascii::kSyn) {
      take_header();
      serial::send_char(ascii::kAck);
      continue;
    }
    if (commands::upload_room_short(s.file) || std::fwrite(s.block, 1, s.write_length, s.file) < s.write_length) {
      write_failed = true;
      break;
    }
    if (s.header_mode) count_down_header_length();
    serial::send_char(ascii::kAck);
    s.block_number = (s.block_number + 1) & 0xFF;
    ++s.block_count;
    s.block_errors = 0;
    s.retries_left = kBlockTries;
  }

  program.transfer_active = false;
  // Buffered bytes that cannot reach the disk fail the file as a failed write does.
  receive_ended();
  if (std::fclose(s.file) != 0) write_failed = true;
  s.file = nullptr;
  core::CommandStatus status = core::kStatusFailed;
  if (r == ascii::kEot && !write_failed) {
    serial::send_char(ascii::kAck);
    if (s.header_mode && s.header_date != 0 && s.header_time != 0) {
      platform::set_file_time(s.path, s.header_date, s.header_time);
    }
    status = core::kStatusDone;
  } else {
    if (write_failed) screen::show_notice(kWriteError);
    if (r != kSenderCancelled) {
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
