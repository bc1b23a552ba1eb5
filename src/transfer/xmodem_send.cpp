/*
 * Sends one file over the serial line, paced by the receiver's answers. send_file opens the file
 * and puts the first block, header or data, into the shared buffer; then each turn of its loop
 * takes an answer from wait_response and calls send_block. An ACK loads the next block through
 * read_block, while other answers short of a cancel send the same buffer again. The first answer
 * also picks checksum or CRC for the file. retries_left carries the outcome: cancel_send sets it
 * to 0, and a value above 0 after the loop means success.
 */
#include "transfer/xmodem_send.h"

#include <cstdio>
#include <cstring>

#include "commands/show_message.h"
#include "core/command_words.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "platform/version.h"
#include "screen/dialogs.h"
#include "screen/window.h"
#include "serial/line.h"
#include "transfer/crc16.h"
#include "transfer/messages.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;
using serial::ReadEnd;
using serial::ReadResult;

constexpr const char* kFileNotFound = "\r\nFile Not Found.\r\n";
constexpr const char* kNameTooLong = "\r\nFile name too long.\r\n";
constexpr const char* kSendOpen = "SEND: %s open, ready to send %4ld blocks.";
constexpr const char* kSendingBlock = "Sending block #%4d of %4ld, Error # %3d, Total Errors %3d.";
constexpr const char* kSendDone = "SEND: Successfull Transfer";
constexpr const char* kSendFailed = "SEND: Failed";

constexpr uint16_t kFirstRequestUnits = 600;
constexpr uint16_t kAnswerUnits = 250;
constexpr uint16_t kEmptyFileAnswerUnits = 50;
constexpr uint16_t kSecondCanUnits = 20;
constexpr uint16_t kSettleUnits = 10;
constexpr int16_t kHeaderTries = 3;
constexpr int16_t kBlockTries = 10;

void put_le16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// ESC, a dropped carrier, the receiver's CAN CAN or an unreadable file: the send ends here.
void cancel_send(bool receiver_cancelled) {
  TransferState& s = transfer_state();
  // CANs go out when this side gives up; a receiver that cancelled is not sent any.
  if (!receiver_cancelled) {
    serial::drain_line();
    serial::send_char(ascii::kCan);
    serial::send_char(ascii::kCan);
    if (core::program_state().remote_active) serial::pause_and_flush(kSettleUnits);
  }
  if (core::active_settings().bell != 0) screen::beep();
  // Zero tries is how send_file learns, after its loop, that the send failed.
  s.retries_left = 0;
  serial::pause_and_flush(kSettleUnits);
}

void show_block_notice() {
  const TransferState& s = transfer_state();
  show_noticef(kSendingBlock, s.block_count, static_cast<long>(s.total_blocks), s.block_errors, s.total_errors);
}

}  // namespace

// Clearing the block first supplies the NULs: at most 15 characters of the name are copied, so its
// 16th byte stays 0. The length goes low byte first, 300 as 2C 01 00 00. The package name and its
// NUL must fit the 103 bytes from offset 25 to the end.
void build_header_block(const platform::FoundFile& file) {
  TransferState& s = transfer_state();
  std::memset(s.block, 0, sizeof s.block);
  const uint32_t length = file.size;
  for (int i = 0; i < 4; ++i) s.block[kHeaderLengthOffset + i] = static_cast<uint8_t>(length >> (8 * i));
  put_le16(s.block + kHeaderTimeOffset, file.time);
  put_le16(s.block + kHeaderDateOffset, file.date);
  std::strncpy(reinterpret_cast<char*>(s.block + kHeaderNameOffset), file.name, kHeaderNameSize - 1);
  s.block[kHeaderMarkOffset] = kHeaderMark;
  std::memcpy(s.block + kHeaderProgramOffset, platform::kPackageName, std::strlen(platform::kPackageName) + 1);
}

// Filling with SUB before the read pads a short last block. A 300-byte file gives 128, 128 and 44
// bytes with 84 SUBs; the next call reads nothing, finds bytes_read equal to file_length and
// returns false without read_failed.
bool read_block() {
  TransferState& s = transfer_state();
  std::memset(s.block, ascii::kSub, sizeof s.block);
  const size_t n = std::fread(s.block, 1, sizeof s.block, s.file.get());
  s.bytes_read += static_cast<uint32_t>(n);
  // A file that shrank or cannot be read must not pass for a shorter file sent whole.
  if (n < sizeof s.block && (std::ferror(s.file.get()) != 0 || s.bytes_read < s.file_length)) {
    s.read_failed = true;
    return false;
  }
  return n > 0;
}

// A NAK as the first answer selects checksums; C, and silence too, leave CRC on. Turning C into
// NAK lets the loop in send_file treat both requests alike. A kept request is used once and then
// cleared.
ReadResult wait_response() {
  TransferState& s = transfer_state();
  if (!s.first_response) return serial::transfer_receive(kAnswerUnits);
  ReadResult c = s.kept_request;
  s.kept_request = {};
  if (!c.ok()) c = serial::transfer_receive(kFirstRequestUnits);
  s.checksum_mode = c.is(ascii::kNak);
  return c.is(kCrcRequest) ? ReadResult::of(ascii::kNak) : c;
}

void send_block() {
  TransferState& s = transfer_state();
  if (block_notice_due()) show_block_notice();
  // Nothing is sent here; the loop's own carrier test ends the send after the next wait.
  if (serial::carrier_dropped()) return;
  uint8_t frame[3 + kBlockSize + 2];
  size_t at = 0;
  frame[at++] = s.header_pending ? ascii::kSyn : ascii::kSoh;
  frame[at++] = static_cast<uint8_t>(s.block_number);
  frame[at++] = static_cast<uint8_t>(255 - s.block_number);
  uint8_t sum = 0;
  for (uint8_t b : s.block) {
    frame[at++] = b;
    sum = static_cast<uint8_t>(sum + b);
  }
  // The header block has a checksum even in CRC mode, since the receiver reads one byte after it.
  // The frame is 132 bytes with a checksum and 133 with a CRC.
  if (s.header_pending || s.checksum_mode) {
    frame[at++] = sum;
  } else {
    const uint16_t crc = crc16_of(s.block);
    frame[at++] = static_cast<uint8_t>(crc >> 8);
    frame[at++] = static_cast<uint8_t>(crc);
  }
  serial::send_bytes(frame, at);
}

bool send_file(const SendRequest& request) {
  TransferState& s = transfer_state();
  core::ProgramState& program = core::program_state();
  const platform::FoundFile& f = request.file;

  const int length = std::snprintf(s.path, sizeof s.path, "%s%s", request.directory, f.name);
  // snprintf reports the untruncated length, so a path that would be cut is refused instead of
  // opening some other file.
  if (length < 0 || static_cast<size_t>(length) >= sizeof s.path) {
    commands::show_message(kNameTooLong);
    return false;
  }
  s.file_length = f.size;
  // Rounds up without adding to the size, which could overflow near 4 GiB: 300 bytes give 2 + 1 =
  // 3 blocks.
  s.total_blocks = f.size / kBlockSize + (f.size % kBlockSize != 0 ? 1 : 0);
  s.bytes_read = 0;
  s.read_failed = false;
  s.file.reset(platform::dos_fopen(s.path, "rb"));
  if (!s.file) {
    commands::show_message(kFileNotFound);
    return false;
  }

  s.kept_request = {};
  // The receiver of a batch asks for the file (C or NAK) as soon as it has taken the name.
  if (s.batch_mode) {
    s.kept_request = drain_keeping_request();
  } else {
    serial::drain_line();
  }
  tell_output("\r\n");
  char opened[kPathSize + 48];
  std::snprintf(opened, sizeof opened, kSendOpen, s.path, static_cast<long>(s.total_blocks));
  screen::show_notice(opened);
  tell_caller(opened);

  s.checksum_mode = false;
  s.first_response = true;
  program.transfer_active = true;
  s.block_errors = 0;
  s.total_errors = 0;
  s.header_mode = request.with_header;
  restart_block_notice();

  if (s.header_mode) {
    build_header_block(f);
  } else if (!read_block()) {
    // Nothing to send: the receiver learns at once that there are no blocks.
    serial::send_char(ascii::kEot);
    serial::transfer_receive(kEmptyFileAnswerUnits);
    screen::close_notice();
    s.file.reset();
    return false;
  }
  // The header goes out as block 0, so the ACK that follows it moves the count to data block 1.
  // Without a header, block 1 is already in the buffer.
  s.header_pending = s.header_mode;
  s.retries_left = s.header_mode ? kHeaderTries : kBlockTries;
  s.block_number = s.header_mode ? 0 : 1;
  s.block_count = s.block_number;

  while (s.retries_left > 0) {
    const ReadResult c = wait_response();
    if (c.is(ascii::kAck)) {
      if (!read_block()) {
        if (s.read_failed) {
          cancel_send(false);
          break;
        }
        serial::send_char(ascii::kEot);
        wait_response();
        break;
      }
      s.header_pending = false;
      s.block_number = (s.block_number + 1) & 0xFF;
      ++s.block_count;
      s.retries_left = kBlockTries;
      // A CAN without a second one behind it falls through to the branches below and leads to a
      // resend.
      s.block_errors = 0;
    } else if (c.end == ReadEnd::Esc || serial::carrier_dropped() ||
               (c.is(ascii::kCan) && serial::wait_char(kSecondCanUnits).is(ascii::kCan))) {
      cancel_send(c.is(ascii::kCan));
      break;
    } else if (s.first_response) {
      // The opening request is not an error: it lets the first block go out without costing a try.
      s.first_response = false;
    } else {
      // The buffer is left as it is, so send_block below repeats the same block.
      serial::pause_and_flush(kSettleUnits);
      --s.retries_left;
      ++s.block_errors;
      ++s.total_errors;
    }
    send_block();
  }

  if (block_notice_behind()) show_block_notice();
  const bool sent = s.retries_left > 0;
  screen::show_notice(sent ? kSendDone : kSendFailed);
  tell_caller(sent ? kSendDone : kSendFailed);
  program.transfer_active = false;
  s.file.reset();
  const ReadResult after = serial::transfer_receive(kSettleUnits);
  if (sent && s.batch_mode && after.is(ascii::kNak)) {
    // A receiver that asks for the next name at once would otherwise be left to ask again.
    s.name_request_kept = true;
  } else if (!after.silent()) {
    serial::pause(kSettleUnits);
  }
  screen::close_notice();
  return sent;
}

}  // namespace quorin::transfer
