/*
 * Sends and receives YMODEM batches and single XMODEM-1K files in blocks of 128 or 1024 bytes. The
 * receiver leads: its C asks for block 0 with name and length, a second C asks for the data, and
 * EOT ends a file; an empty block 0 ends the batch. XMODEM-1K uses the same data routines without
 * block 0. BlockSender carries check mode and block number through a send, YmodemReceiver the
 * buffer, open file and header facts through a receive. The commands put the line in transfer mode
 * before the first request and take it out before they report.
 */
#include "transfer/ymodem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/batch_receive.h"
#include "transfer/crc16.h"
#include "transfer/messages.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_commands.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/zmodem_send.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;
using serial::ReadEnd;
using serial::ReadResult;

constexpr uint8_t kStx = 0x02;  // a 1024-byte block follows
constexpr const char* kNoFileName = "\r\nCannot send.\r\nFilename not specified.\r\n";
constexpr const char* kWaitingReceiver = "%s: waiting for the receiver";
constexpr const char* kWaitingSender = "YMODEM: waiting for the sender";
constexpr const char* kWaitingLine = "YMODEM: waiting for the sender\r\n";
constexpr const char* kMustSpecify = "\r\n%s: Must specify filename.\r\n";
constexpr const char* kCantOpen = "\r\nCan't open %s\r\n";
constexpr const char* kSending = "%s sending %s: block %u, %u errors";
constexpr const char* kReceiving = "YMODEM receiving %s: %lu bytes, %u errors";
constexpr const char* kCantRead = "\r\nCan't read %s\r\n";
constexpr const char* kWriteError = "\r\nWrite error: %s not received.\r\n";

constexpr int kStartTries = 6;      // of ten seconds each, for the receiver's first request
constexpr int kBlockTries = 10;
constexpr int kRequestTries = 20;   // of three seconds each, for the sender's first block
constexpr int kCancelCans = 5;
constexpr uint16_t kAnswerUnits = 91;    // ten seconds
constexpr uint16_t kRequestUnits = 27;   // three seconds
constexpr uint16_t kByteUnits = 9;       // one second
constexpr uint16_t kQuietUnits = 9;
constexpr size_t kShortBlock = 128;
constexpr unsigned kProgressEvery = 16;

// More CANs than the two in a row that count as a cancel, so some may be lost on the way.
void send_cancel() {
  for (int i = 0; i < kCancelCans; ++i) serial::send_char(ascii::kCan);
  serial::pause_and_flush(kQuietUnits);
}

// What a receiver's answer came to.
enum class Answer : uint8_t { Ack, Nak, Crc, Cancelled, Esc, None };

// Noise is skipped, and each skipped byte starts the wait anew. Two CANs in a row cancel; after a
// lone CAN the byte that followed it is dropped as well.
Answer read_answer(uint16_t units) {
  for (;;) {
    const ReadResult c = serial::transfer_receive(units);
    if (c.silent()) return Answer::None;
    if (c.end == ReadEnd::Esc) return Answer::Esc;
    if (c.is(ascii::kAck)) return Answer::Ack;
    if (c.is(ascii::kNak)) return Answer::Nak;
    if (c.is(kCrcRequest)) return Answer::Crc;
    if (c.is(ascii::kCan)) {
      if (serial::transfer_receive(kByteUnits).is(ascii::kCan)) return Answer::Cancelled;
    }
    // Anything else is noise: the answer is still to come.
  }
}

// Lives for a whole send: crc is the check last asked for, number the block to go out next, and
// errors the failed tries summed over the files.
struct BlockSender {
  bool crc = true;
  uint8_t number = 0;
  unsigned errors = 0;
};

// One block, sent until ACKed: false when the receiver cancelled, ESC was typed or it never took it.
bool send_block(BlockSender& b, std::span<const uint8_t> data, bool zero_fills) {
  // 100 bytes go in a short block, 129 in a long one. Callers pass at most kLongBlock bytes,
  // because the resize below would cut a longer span.
  const size_t size = data.size() > kShortBlock ? kLongBlock : kShortBlock;
  std::vector<uint8_t> out;
  out.reserve(size + 5);
  out.push_back(size == kLongBlock ? kStx : ascii::kSoh);
  out.push_back(b.number);
  out.push_back(static_cast<uint8_t>(0xFF - b.number));
  out.insert(out.end(), data.begin(), data.end());
  out.resize(3 + size, zero_fills ? 0 : ascii::kSub);
  if (b.crc) {
    // The check covers the padding but not the three leading bytes, as the receiver computes it
    // over the same stretch.
    const uint16_t crc = crc16_of(std::span<const uint8_t>(out.data() + 3, size));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
  } else {
    uint8_t sum = 0;
    for (size_t i = 3; i < 3 + size; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out.push_back(sum);
  }
  // The frame is built once and repeated unchanged. A NAK, a C or silence costs one of the ten
  // tries.
  for (int tries = 0; tries < kBlockTries; ++tries) {
    serial::send_bytes(out.data(), out.size());
    const Answer a = read_answer(kAnswerUnits);
    if (a == Answer::Ack) {
      // The number moves on with an ACK alone and wraps from 255 to 0, like the byte on the wire.
      ++b.number;
      return true;
    }
    if (a == Answer::Cancelled) return false;
    if (a == Answer::Esc) {
      send_cancel();
      return false;
    }
    ++b.errors;
    if (serial::carrier_dropped()) return false;
  }
  send_cancel();
  return false;
}

// The receiver's C (or, for XMODEM-1K, NAK for checksums) that asks for the next block 0 or data.
bool await_request(BlockSender& b, bool checksum_allowed) {
  // Six waits of ten seconds give the receiver about a minute. A NAK where checksums are not
  // allowed uses up a try like silence does.
  for (int tries = 0; tries < kStartTries; ++tries) {
    const Answer a = read_answer(kAnswerUnits);
    if (a == Answer::Crc) {
      b.crc = true;
      return true;
    }
    if (a == Answer::Nak && checksum_allowed) {
      b.crc = false;
      return true;
    }
    if (a == Answer::Cancelled) return false;
    if (a == Answer::Esc) {
      send_cancel();
      return false;
    }
    if (serial::carrier_dropped()) return false;
  }
  return false;
}

// The receiver's request that came before the command (rb started first) is the first answer.
bool request_kept(BlockSender& b, bool checksum_allowed) {
  const ReadResult r = drain_keeping_request();
  if (r.is(kCrcRequest)) {
    b.crc = true;
    return true;
  }
  // For YMODEM an early NAK is no request, so the caller goes on to wait for a C.
  if (r.is(ascii::kNak) && checksum_allowed) {
    b.crc = false;
    return true;
  }
  return false;
}

// The EOT is repeated because a receiver may NAK the first one on purpose, as receive_data_blocks
// does; the ACK for a later one ends the file.
bool send_eot() {
  for (int tries = 0; tries < kBlockTries; ++tries) {
    serial::send_char(ascii::kEot);
    const Answer a = read_answer(kAnswerUnits);
    if (a == Answer::Ack) return true;
    if (a == Answer::Cancelled || a == Answer::Esc) return false;
  }
  return false;
}

// The file's data blocks from number 1, then EOT.
bool send_data_blocks(BlockSender& b, const OutgoingFile& f, const char* protocol) {
  const platform::UniqueFile file(platform::dos_fopen(f.path, "rb"));
  if (!file) {
    char text[300];
    std::snprintf(text, sizeof text, kCantRead, f.path.c_str());
    commands::show_message(text);
    // In a batch the receiver has ACKed block 0 by now and waits for data, so it has to be told
    // that none will come.
    send_cancel();
    return false;
  }
  b.number = 1;
  std::vector<uint8_t> data(kLongBlock);
  // Counts down the listed length, not what the file holds now: a file that has grown is cut
  // there, and one that has shrunk ends with got at 0 and a cancel.
  uint32_t left = f.size;
  unsigned blocks = 0;
  bool sent = true;
  while (sent && left > 0) {
    // A short tail goes in 128-byte blocks: less padding for a receiver that cannot cut it.
    const size_t want = left > kLongBlock - kShortBlock ? kLongBlock : kShortBlock;
    // Of 1500 bytes, 1024 go first; the 476 left are not above 896, so three blocks of 128 and one
    // with the last 92 follow. A file of 1000 bytes goes as one long block with 24 bytes of
    // padding.
    const size_t got = std::fread(data.data(), 1, std::min<size_t>(want, left), file.get());
    if (got == 0) {
      send_cancel();
      sent = false;
      break;
    }
    sent = send_block(b, std::span<const uint8_t>(data.data(), got), false);
    left -= static_cast<uint32_t>(got);
    if (++blocks % kProgressEvery == 0) show_noticef(kSending, protocol, f.name.c_str(), blocks, b.errors);
  }
  // An empty file skips the loop and consists of the EOT alone.
  return sent && send_eot();
}

// A null f stands for the empty header that closes the batch. The number is set back to 0 here
// because the data blocks before it have moved it on.
bool send_header(BlockSender& b, const OutgoingFile* f) {
  std::vector<uint8_t> header;
  if (f != nullptr) {
    const time_t mtime = platform::unpack_local_time(f->date, f->time);
    header = ymodem_header_block(f->name.c_str(), f->size, mtime > 0 ? mtime : 0);
  } else {
    header = ymodem_header_block("", 0, 0);
  }
  b.number = 0;
  return send_block(b, header, true);
}

// For each file the order is C, block 0, ACK, C, data, EOT. A failure at any step ends the batch,
// and the files after it are not tried.
bool ymodem_send_files(const std::vector<OutgoingFile>& files) {
  BlockSender b;
  show_noticef(kWaitingReceiver, "YMODEM");
  // True when the first C has already arrived; it replaces the wait before the first file and no
  // later one.
  bool requested = request_kept(b, false);
  for (const OutgoingFile& f : files) {
    if (!requested && !await_request(b, false)) return false;
    requested = false;
    if (!send_header(b, &f)) return false;
    // After block 0 the receiver asks again before the data.
    if (!await_request(b, false)) return false;
    show_noticef(kSending, "YMODEM", f.name.c_str(), 0, 0);
    if (!send_data_blocks(b, f, "YMODEM")) return false;
  }
  // The batch counts as sent once the closing header is ACKed too.
  return await_request(b, false) && send_header(b, nullptr);
}

// Block reading on the receiving side.
struct BlockReader {
  // Holds the two CRC bytes as well while a block is being checked; after Got::Block it is cut to
  // the payload.
  std::vector<uint8_t> data;
  uint8_t number = 0;
};

// Bad also covers a lone CAN and a byte that starts no block, while None is silence at the start
// of a block.
enum class Got : uint8_t { Block, Eot, Bad, Cancelled, Esc, None };

// Drops what the sender still sends of a bad block, so the NAK meets its repeat.
void drain_and_nak() {
  for (;;) {
    if (!serial::transfer_receive(kQuietUnits).ok()) break;
  }
  serial::send_char(ascii::kNak);
}

// first_units is the wait for the start byte; the bytes after it get the shorter kByteUnits, so a
// block that breaks off is noticed sooner.
Got read_block(BlockReader& r, uint16_t first_units) {
  ReadResult c = serial::transfer_receive(first_units);
  if (c.silent()) return Got::None;
  if (c.end == ReadEnd::Esc) return Got::Esc;
  if (c.is(ascii::kEot)) return Got::Eot;
  if (c.is(ascii::kCan)) {
    return serial::transfer_receive(kByteUnits).is(ascii::kCan) ? Got::Cancelled : Got::Bad;
  }
  if (!c.is(ascii::kSoh) && !c.is(kStx)) return Got::Bad;
  const size_t size = c.is(kStx) ? kLongBlock : kShortBlock;
  uint8_t head[2];
  for (uint8_t& h : head) {
    c = serial::transfer_receive(kByteUnits);
    if (!c.ok()) return c.end == ReadEnd::Esc ? Got::Esc : Got::Bad;
    h = c.byte;
  }
  r.data.resize(size + 2);
  const ReadEnd e = receive_exactly(r.data, kByteUnits);
  if (e != ReadEnd::Ok) return e == ReadEnd::Esc ? Got::Esc : Got::Bad;
  // A CRC run over the data and its own two bytes, high byte first, comes to 0 for an intact
  // block, so no value has to be compared. Blocks with a checksum do not pass here.
  if (head[0] + head[1] != 0xFF || crc16_of(r.data) != 0) return Got::Bad;
  r.data.resize(size);
  r.number = head[0];
  return Got::Block;
}

// One instance serves a whole batch: the reader, target and info are filled again for the next
// file, while errors runs on.
struct YmodemReceiver {
  BlockReader reader;
  BatchTarget target;
  ZmodemFileInfo info;
  unsigned errors = 0;
};

enum class FileResult : uint8_t { Received, EndOfBatch, Failed };

// The data blocks of one file after its block 0 was ACKed, written up to its announced length.
bool receive_data_blocks(YmodemReceiver& y) {
  // Eight bits on purpose: after block 255 the next one is 0, as on the wire.
  uint8_t expected = 1;
  int64_t written = 0;
  bool eot_seen = false;
  int tries = kBlockTries;
  unsigned blocks = 0;
  // After block 0 this C asks for the data; for XMODEM-1K it is the opening request.
  serial::send_char(kCrcRequest);
  for (;;) {
    const Got g = read_block(y.reader, kAnswerUnits);
    if (g == Got::Esc) {
      send_cancel();
      return false;
    }
    if (g == Got::Cancelled) return false;
    if (g == Got::Eot) {
      // One EOT could be a damaged byte: the sender's second one ends the file.
      if (eot_seen) {
        serial::send_char(ascii::kAck);
        return true;
      }
      // The NAK makes the sender repeat a real EOT.
      eot_seen = true;
      serial::send_char(ascii::kNak);
      continue;
    }
    // Only two EOTs in a row end the file, so whatever else comes in between clears the first.
    eot_seen = false;
    if (g != Got::Block) {
      ++y.errors;
      if (--tries <= 0 || serial::carrier_dropped()) {
        send_cancel();
        return false;
      }
      // Before any data has come, silence is met with another C, since a NAK could make an
      // XMODEM-1K sender switch to checksums. The test of blocks tells the true first block from
      // number 1 coming round again after 256 blocks.
      if (g == Got::None && expected == 1 && blocks == 0) serial::send_char(kCrcRequest);
      else drain_and_nak();
      continue;
    }
    if (y.reader.number == static_cast<uint8_t>(expected - 1) || (expected == 1 && y.reader.number == 0)) {
      // A repeat: our ACK was lost (block 0's too, when the first data block is awaited).
      serial::send_char(ascii::kAck);
      if (y.reader.number == 0) serial::send_char(kCrcRequest);
      continue;
    }
    // Neither the awaited block nor the one before it: the two sides are out of step, and a NAK
    // would just bring the same wrong block again.
    if (y.reader.number != expected) {
      send_cancel();
      return false;
    }
    size_t keep = y.reader.data.size();
    // With 1500 bytes announced and 1024 written, a second long block keeps 476 bytes. The cap
    // holds written at or below the length, so the difference is not negative. A negative length
    // means unknown, and whole blocks are kept.
    if (y.info.length >= 0) keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(keep), y.info.length - written));
    // Padding beyond the announced length gives a keep of 0, which is not written but still ACKed.
    if (keep > 0 && std::fwrite(y.reader.data.data(), 1, keep, y.target.file.get()) < keep) {
      send_cancel();
      char text[sizeof y.target.path + 40];
      std::snprintf(text, sizeof text, kWriteError, y.target.path);
      // The message goes out with the line in its normal mode; transfer mode is then restored
      // because the callers leave it themselves.
      leave_transfer_line();
      screen::close_notice();
      tell_output(text);
      enter_transfer_line();
      return false;
    }
    written += static_cast<int64_t>(keep);
    serial::send_char(ascii::kAck);
    ++expected;
    tries = kBlockTries;
    if (++blocks % kProgressEvery == 0) show_noticef(kReceiving, y.target.path, static_cast<unsigned long>(written), y.errors);
  }
}

// Repeats the C until a good block 0 comes, then receives that file. Twenty tries of three seconds
// give the sender about a minute.
FileResult receive_one(YmodemReceiver& y) {
  int tries = kRequestTries;
  for (;;) {
    serial::send_char(kCrcRequest);
    const Got g = read_block(y.reader, kRequestUnits);
    if (g == Got::Esc) {
      send_cancel();
      return FileResult::Failed;
    }
    if (g == Got::Cancelled) return FileResult::Failed;
    if (g == Got::Block && y.reader.number == 0) break;
    if (g == Got::Eot) {
      // The end of a file whose last ACK was lost.
      serial::send_char(ascii::kAck);
      // Goes back to ask with C again without spending a try.
      continue;
    }
    if (g == Got::Bad) drain_and_nak();
    if (--tries <= 0 || serial::carrier_dropped()) return FileResult::Failed;
  }
  const Block0 kind = parse_ymodem_header(y.reader.data, y.info);
  if (kind == Block0::EndOfBatch) {
    serial::send_char(ascii::kAck);
    return FileResult::EndOfBatch;
  }
  // The target is opened before block 0 is ACKed, so a file that cannot be stored is refused
  // before its data is sent. Any result but Open cancels the whole batch.
  if (kind == Block0::Bad || open_batch_target(y.info.name.c_str(), y.info.length, false, false, y.target) !=
                                 BatchFile::Open) {
    send_cancel();
    return FileResult::Failed;
  }
  serial::send_char(ascii::kAck);
  show_noticef(kReceiving, y.target.path, 0ul, 0u);
  const bool received = receive_data_blocks(y);
  // Closed whether or not the data came: the time must be set after the last write, and buffered
  // bytes that fail to reach the disk make the file a failure.
  const bool closed = platform::close_checked(y.target.file);
  if (received && closed) {
    if (y.info.mtime > 0) {
      const platform::PackedDateTime packed = platform::pack_local_time(static_cast<time_t>(y.info.mtime));
      platform::set_file_time(y.target.path, packed.date, packed.time);
    }
    return FileResult::Received;
  }
  platform::dos_delete(y.target.path);
  return FileResult::Failed;
}

// Shared by both send commands. Without batch a single file goes, with no block 0, and the
// receiver may choose checksums.
core::CommandStatus send_with(const core::CommandWords& words, const char* protocol, bool batch) {
  TransferState& t = transfer_state();
  core::ProgramState& program = core::program_state();
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  core::CommandStatus status = core::kStatusFailed;
  if (words.count < 2 || words.words[1][0] == '\0') {
    commands::show_message(kNoFileName);
  } else if (matches_program_file(words, batch ? words.count : 1)) {
    commands::show_access_denied();
  } else {
    std::vector<OutgoingFile> files = files_to_send(words);
    if (!batch && files.size() > 1) files.resize(1);
    if (!files.empty()) {
      t.batch_mode = batch;
      program.transfer_active = true;
      enter_transfer_line();
      bool sent;
      if (batch) {
        sent = ymodem_send_files(files);
      } else {
        BlockSender b;
        show_noticef(kWaitingReceiver, protocol);
        // A request that came early skips the wait, and no data is sent unless one of the two
        // found a request.
        sent = (request_kept(b, true) || await_request(b, true)) && send_data_blocks(b, files[0], protocol);
      }
      status = sent ? core::kStatusDone : core::kStatusFailed;
      screen::close_notice();
      leave_transfer_line();
      program.transfer_active = false;
      t.batch_mode = false;
    }
  }
  report_transfer_result(status);
  return status;
}

}  // namespace

// Builds block 0 as name, NUL, then length in decimal and time in octal; the zero fill ends the
// figures. An empty name gives 128 zero bytes, which the receiver reads as the end of the batch.
std::vector<uint8_t> ymodem_header_block(const char* name, uint32_t length, int64_t mtime) {
  std::vector<uint8_t> block(kShortBlock, 0);
  if (name[0] == '\0') return block;
  char figures[48];
  std::snprintf(figures, sizeof figures, "%lu %llo 100644", static_cast<unsigned long>(length),
                static_cast<unsigned long long>(mtime));
  // The name, its NUL, the figures and a NUL after them; a name too long for 1024 bytes is cut.
  const size_t room = kLongBlock - std::strlen(figures) - 2;
  // For length 1500 and time 0 the figures are 13 characters, so the name may have 1024 - 13 - 2 =
  // 1009.
  std::string header(name, std::min(std::strlen(name), room));
  header.push_back('\0');
  header += figures;
  // With those 13 characters, a name of 113 fills exactly 128 bytes including both NULs; one of
  // 114 needs the long block.
  if (header.size() + 1 > kShortBlock) block.resize(kLongBlock, 0);
  std::memcpy(block.data(), header.data(), header.size());
  return block;
}

// The empty check must come before data[0] is read. A zero first byte is an empty name and so the
// end of the batch.
Block0 parse_ymodem_header(std::span<const uint8_t> data, ZmodemFileInfo& info) {
  if (data.empty()) return Block0::Bad;
  if (data[0] == 0) return Block0::EndOfBatch;
  return parse_zfile_info(data, info) ? Block0::File : Block0::Bad;
}

core::CommandStatus ymodem_send_command(const core::CommandWords& words) { return send_with(words, "YMODEM", true); }
core::CommandStatus xmodem_1k_send_command(const core::CommandWords& words) {
  return send_with(words, "XMODEM-1K", false);
}

core::CommandStatus xmodem_1k_receive_command(const core::CommandWords& words) {
  TransferState& t = transfer_state();
  core::ProgramState& program = core::program_state();
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  if (words.count < 2 || words.words[1][0] == '\0') {
    char text[48];
    std::snprintf(text, sizeof text, kMustSpecify, words.words[0]);
    commands::show_message(text);
    return core::kStatusFailed;
  }
  YmodemReceiver y;
  // The order matters: the path is filled by the first call and examined by the other two.
  if (!resolve_receive_name(y.target.path, words.words[1]) || commands::refused_to_caller(y.target.path) ||
      !check_existing_file(y.target.path)) {
    report_transfer_result(core::kStatusFailed);
    return core::kStatusFailed;
  }
  y.target.file.reset(platform::dos_fopen(y.target.path, "wb"));
  if (!y.target.file) {
    char text[sizeof y.target.path + 16];
    std::snprintf(text, sizeof text, kCantOpen, y.target.path);
    commands::show_message(text);
    report_transfer_result(core::kStatusFailed);
    return core::kStatusFailed;
  }
  program.transfer_active = true;
  enter_transfer_line();
  serial::pause_and_flush(kQuietUnits);
  show_noticef(kReceiving, y.target.path, 0ul, 0u);
  tell_caller(kWaitingSender);
  // Without a block 0 the length is not known: whole blocks are kept, as XMODEM does.
  const bool received = receive_data_blocks(y);
  // y.info is not filled here, so its starting length decides how much of the last block was kept.
  // A file that did not arrive whole is deleted after the close.
  const bool closed = platform::close_checked(y.target.file);
  if (!received || !closed) platform::dos_delete(y.target.path);
  screen::close_notice();
  leave_transfer_line();
  program.transfer_active = false;
  t.batch_mode = false;
  const core::CommandStatus status = received && closed ? core::kStatusDone : core::kStatusFailed;
  report_transfer_result(status);
  return status;
}

core::CommandStatus ymodem_receive_command(const core::CommandWords&) {
  TransferState& t = transfer_state();
  core::ProgramState& program = core::program_state();
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  t.batch_mode = true;
  program.transfer_active = true;
  enter_transfer_line();
  serial::pause_and_flush(kQuietUnits);
  screen::show_notice(kWaitingSender);
  if (program.remote_active) commands::console_puts(core::kChannelRemote, commands::console_window(), kWaitingLine);
  YmodemReceiver y;
  FileResult r;
  // Each turn takes one file. A failure ends the loop, but files received before it stay on disk.
  do {
    r = receive_one(y);
  } while (r == FileResult::Received);
  screen::close_notice();
  leave_transfer_line();
  program.transfer_active = false;
  t.batch_mode = false;
  // Success needs the sender's closing header, even when some files have arrived.
  const core::CommandStatus status = r == FileResult::EndOfBatch ? core::kStatusDone : core::kStatusFailed;
  report_transfer_result(status);
  return status;
}

}  // namespace quorin::transfer
