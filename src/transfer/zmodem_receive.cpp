#include "transfer/zmodem_receive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/console.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "platform/dos_files.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/batch_receive.h"
#include "transfer/messages.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_line.h"

namespace quorin::transfer {
namespace {

namespace z = zmodem;

constexpr const char* kWaiting = "ZMODEM: waiting for the sender";
constexpr const char* kWaitingLine = "ZMODEM: waiting for the sender\r\n";
constexpr const char* kProgress = "ZMODEM receiving %s: %lu of %lld bytes, %u errors";
constexpr const char* kWriteError = "\r\nWrite error: %s not received.\r\n";
constexpr const char* kKeptPart = "\r\n%s: %lu bytes kept for resume.\r\n";

constexpr int kInitTries = 10;
constexpr int kErrorsInARow = 20;
// A sender silent through this many ten-second waits, each answered by ZRPOS, has gone.
constexpr int kTimeoutsInARow = 3;
constexpr int kFinTries = 3;
constexpr unsigned kProgressEvery = 32;  // subpackets between updates of the notice
// What came is written to the file in pieces this large, not a subpacket at a time.
constexpr size_t kWriteBuffer = 64 * 1024;

enum class FileEnd : uint8_t { Done, Failed, Cancelled };

uint8_t capabilities() { return z::kCanFdx | z::kCanOvio | z::kCanFc32; }

void send_rinit() { z::send_hex(z::kRInit, {0, 0, 0, capabilities()}); }
void send_position(uint8_t type, uint32_t position) { z::send_hex(type, z::position_bytes(position)); }

struct Receiver {
  z::Reader reader;
  BatchTarget target;
  ZmodemFileInfo info;
  uint32_t position = 0;
  unsigned errors = 0;
  unsigned subpackets = 0;
  bool any_failed = false;
  bool sender_gone = false;  // the sender cancelled or the batch must end
  std::vector<uint8_t> unwritten;  // received, not yet in the file
};

// What is held goes to the file: false when the file did not take all of it.
bool write_held(Receiver& r) {
  const size_t n = r.unwritten.size();
  const bool written = n == 0 || std::fwrite(r.unwritten.data(), 1, n, r.target.file.get()) == n;
  r.unwritten.clear();
  return written;
}

void tell_write_error(const Receiver& r) {
  screen::close_notice();
  char text[sizeof r.target.path + 40];
  std::snprintf(text, sizeof text, kWriteError, r.target.path);
  leave_transfer_line();
  tell_output(text);
  enter_transfer_line();
}

void show_progress(const Receiver& r) {
  show_noticef(kProgress, r.info.name.c_str(), static_cast<unsigned long>(r.position),
               static_cast<long long>(r.info.length), r.errors);
}

// A header after ZFILE, ZDATA and its subpackets, until ZEOF at our position.
FileEnd receive_data(Receiver& r) {
  int errors_in_a_row = 0;
  int timeouts_in_a_row = 0;
  bool ask = true;  // ZRPOS goes out before the next header is awaited
  uint16_t wait = z::kHeaderUnits;
  for (;;) {
    if (ask) send_position(z::kRpos, r.position);
    ask = false;
    r.reader.expect_header();
    z::Awaited e = z::await(r.reader, wait);
    wait = z::kHeaderUnits;
    if (e.end == serial::ReadEnd::Esc) return FileEnd::Cancelled;
    if (e.is(z::Event::Cancelled)) {
      r.sender_gone = true;
      return FileEnd::Failed;
    }
    if (!e.is(z::Event::Header)) {
      ++r.errors;
      timeouts_in_a_row = e.silent() ? timeouts_in_a_row + 1 : 0;
      if (++errors_in_a_row > kErrorsInARow || timeouts_in_a_row > kTimeoutsInARow || serial::carrier_dropped())
        return FileEnd::Failed;
      ask = true;
      continue;
    }
    timeouts_in_a_row = 0;
    const uint8_t type = r.reader.type;
    const uint32_t at = z::header_position(r.reader.header);
    if (type == z::kFile) {
      // Our ZRPOS was lost: the sender offers the file again.
      r.reader.expect_subpacket(r.reader.header_crc32);
      z::await(r.reader, z::kHeaderUnits);
      ask = true;
      continue;
    }
    if (type == z::kEof) {
      if (at == r.position) return FileEnd::Done;
      // An EOF from before our last ZRPOS reached the sender is answered by its ZDATA; when
      // none follows soon, the ZRPOS was lost and goes out again.
      wait = z::kStaleEofUnits;
      continue;
    }
    if (type == z::kFin || type == z::kAbort) {
      r.sender_gone = true;
      return FileEnd::Failed;
    }
    if (type != z::kData) {
      ask = true;
      continue;
    }
    if (at != r.position) {
      ++r.errors;
      ask = true;
      continue;
    }
    r.reader.expect_subpacket(r.reader.header_crc32);
    for (;;) {
      e = z::await(r.reader, z::kHeaderUnits);
      if (e.end == serial::ReadEnd::Esc) return FileEnd::Cancelled;
      if (e.is(z::Event::Cancelled)) {
        r.sender_gone = true;
        return FileEnd::Failed;
      }
      if (!e.is(z::Event::Subpacket)) {
        ++r.errors;
        timeouts_in_a_row = e.silent() ? timeouts_in_a_row + 1 : 0;
        if (++errors_in_a_row > kErrorsInARow || timeouts_in_a_row > kTimeoutsInARow || serial::carrier_dropped())
          return FileEnd::Failed;
        ask = true;
        break;
      }
      const std::vector<uint8_t>& data = r.reader.data;
      r.unwritten.insert(r.unwritten.end(), data.begin(), data.end());
      if (r.unwritten.size() >= kWriteBuffer && !write_held(r)) {
        tell_write_error(r);
        return FileEnd::Cancelled;
      }
      r.position += static_cast<uint32_t>(data.size());
      errors_in_a_row = 0;
      if (++r.subpackets % kProgressEvery == 0) show_progress(r);
      const uint8_t end = r.reader.end;
      if (end == z::kCrcW || end == z::kCrcQ) send_position(z::kAck, r.position);
      if (end == z::kCrcW || end == z::kCrcE) break;
    }
  }
}

void set_time_from(const Receiver& r) {
  if (r.info.mtime <= 0) return;
  const platform::PackedDateTime packed = platform::pack_local_time(static_cast<time_t>(r.info.mtime));
  platform::set_file_time(r.target.path, packed.date, packed.time);
}

// The file a ZFILE offered, start to end: false when the batch must end.
bool receive_one(Receiver& r, bool resume_asked) {
  const BatchFile opened = open_batch_target(r.info.name.c_str(), r.info.length, true, resume_asked, r.target);
  if (opened == BatchFile::Skip) {
    z::send_hex(z::kSkip, {});
    return true;
  }
  if (opened == BatchFile::Refuse) {
    // The sender would offer the file again and again: the batch ends for it too.
    z::cancel_peer();
    r.any_failed = true;
    return false;
  }
  r.position = r.target.offset;
  r.errors = 0;
  r.unwritten.clear();
  r.unwritten.reserve(kWriteBuffer + z::kMaxSubpacket);
  show_progress(r);
  FileEnd end = receive_data(r);
  // What came before a break is kept for resume too.
  if (!write_held(r)) {
    tell_write_error(r);
    end = FileEnd::Cancelled;
  }
  const bool closed = platform::close_checked(r.target.file);
  if (end == FileEnd::Done && closed) {
    set_time_from(r);
    send_rinit();
    return true;
  }
  r.any_failed = true;
  if (end == FileEnd::Cancelled || !r.sender_gone) z::cancel_peer();
  // What the sender still had on its way is no text for the terminal.
  z::drain();
  screen::close_notice();
  char text[sizeof r.target.path + 48];
  std::snprintf(text, sizeof text, kKeptPart, r.target.path, static_cast<unsigned long>(r.position));
  leave_transfer_line();
  tell_output(text);
  enter_transfer_line();
  return false;
}

// Our ZFIN answers the sender's; it closes with "OO", or sends ZFIN again when ours was lost. A
// byte that is neither means the sender has gone and its host is talking (a telnet host may drop
// the "OO" when the sender flushes its terminal): what came since our ZFIN goes to the terminal.
void finish_session() {
  z::Reader reader;
  for (int i = 0; i < kFinTries; ++i) {
    send_position(z::kFin, 0);
    reader.expect_header();
    std::vector<uint8_t> seen;
    for (;;) {
      const serial::ReadResult c = z::receive(z::kFinUnits);
      if (c.is('O')) {
        z::receive(1);
        return;
      }
      if (!c.ok()) return;
      seen.push_back(c.byte);
      const size_t skipped = reader.skipped;
      if (reader.feed(c.byte) == z::Event::Header && reader.type == z::kFin) break;
      if (reader.skipped != skipped) {
        std::vector<uint8_t>& returned = core::program_state().returned_to_terminal;
        returned.insert(returned.end(), seen.begin(), seen.end());
        return;
      }
    }
  }
}

}  // namespace

bool parse_zfile_info(std::span<const uint8_t> data, ZmodemFileInfo& info) {
  info = ZmodemFileInfo{};
  const auto nul = std::find(data.begin(), data.end(), uint8_t{0});
  if (nul == data.begin() || nul == data.end()) return false;
  info.name.assign(data.begin(), nul);
  std::string rest(nul + 1, data.end());
  rest = rest.substr(0, rest.find('\0'));
  long long length = -1;
  unsigned long long mtime = 0;
  const int n = std::sscanf(rest.c_str(), "%lld %llo", &length, &mtime);
  if (n >= 1 && length >= 0) info.length = length;
  if (n >= 2 && mtime > 0 && mtime < (1ull << 40)) info.mtime = static_cast<int64_t>(mtime);
  return true;
}

core::CommandStatus zmodem_receive_batch() {
  core::ProgramState& program = core::program_state();
  program.transfer_active = true;
  Receiver r;
  screen::show_notice(kWaiting);
  // A caller starts its sender once told, batch or not.
  if (program.remote_active) commands::console_puts(core::kChannelRemote, commands::console_window(), kWaitingLine);
  int tries = kInitTries;
  bool ask = true;
  bool ended = false;
  while (!ended && tries > 0) {
    if (ask) send_rinit();
    ask = true;
    r.reader.expect_header();
    const z::Awaited e = z::await(r.reader, z::kHeaderUnits);
    if (e.end == serial::ReadEnd::Esc) {
      z::cancel_peer();
      r.any_failed = true;
      break;
    }
    if (e.is(z::Event::Cancelled)) {
      r.any_failed = true;
      break;
    }
    if (!e.is(z::Event::Header)) {
      if (serial::carrier_dropped()) break;
      --tries;
      continue;
    }
    switch (r.reader.type) {
      case z::kSInit:
        r.reader.expect_subpacket(r.reader.header_crc32);
        if (z::await(r.reader, z::kHeaderUnits).is(z::Event::Subpacket)) {
          z::send_hex(z::kAck, z::position_bytes(1));
          ask = false;
        }
        break;
      case z::kFile: {
        const bool resume_asked = r.reader.header[z::kZf0] == z::kConvResume;
        r.reader.expect_subpacket(r.reader.header_crc32);
        if (!z::await(r.reader, z::kHeaderUnits).is(z::Event::Subpacket) ||
            !parse_zfile_info(r.reader.data, r.info)) {
          --tries;
          break;
        }
        tries = kInitTries;
        if (!receive_one(r, resume_asked)) {
          ended = true;
          break;
        }
        ask = false;  // receive_one answered: ZRINIT after a file, ZSKIP for a skipped one
        break;
      }
      case z::kFin:
        finish_session();
        ended = true;
        break;
      case z::kRqInit:
        break;
      default:
        // A command, a challenge or a header out of turn: ZRINIT says again what we are.
        --tries;
        break;
    }
  }
  // What the session read past its end is the host's, for the terminal.
  z::take_rest(program.returned_to_terminal);
  program.transfer_active = false;
  screen::close_notice();
  return ended && !r.any_failed ? core::kStatusDone : core::kStatusFailed;
}

core::CommandStatus zmodem_receive_command(const core::CommandWords&) {
  TransferState& s = transfer_state();
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  s.batch_mode = true;
  enter_transfer_line();
  const core::CommandStatus status = zmodem_receive_batch();
  leave_transfer_line();
  s.batch_mode = false;
  report_transfer_result(status);
  return status;
}

}  // namespace quorin::transfer
