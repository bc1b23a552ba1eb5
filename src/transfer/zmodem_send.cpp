#include "transfer/zmodem_send.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/unique_file.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/crc32.h"
#include "transfer/messages.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_commands.h"
#include "transfer/transfer_line.h"
#include "transfer/transfer_state.h"
#include "transfer/zmodem_frame.h"
#include "transfer/zmodem_line.h"

namespace quorin::transfer {
namespace {

namespace z = zmodem;

constexpr const char* kNoFileName = "\r\nCannot send.\r\nFilename not specified.\r\n";
constexpr const char* kFileNotFound = "\r\nFile Not Found.\r\n";
constexpr const char* kWaiting = "ZMODEM: waiting for the receiver";
constexpr const char* kProgress = "ZMODEM sending %s: %lu of %lu bytes, %u errors";
constexpr const char* kCantRead = "\r\nCan't read %s\r\n";
constexpr const char* kAnnounce = "rz\r";

constexpr size_t kSubpacket = 1024;
// A damaged line gets shorter subpackets, which are likelier to come through, and a run of good
// ones grows them back.
constexpr size_t kShortestSubpacket = 128;
constexpr unsigned kGoodRunToGrow = 16;
// A stream asks for a ZACK every so often and never runs more than a window ahead of them: a
// line whose every queue is full takes each write in small pieces, where one with room takes it
// whole. Once the line has shown damage the window narrows, so what an error throws away is little.
constexpr uint32_t kAckEvery = 16 * 1024;
constexpr uint32_t kWindow = 64 * 1024;
constexpr uint32_t kDamagedAckEvery = 4096;
constexpr uint32_t kDamagedWindow = 16384;
constexpr uint16_t kRestartAnswerUnits = 27;  // three seconds
// After a ZRPOS for the restart's own position, the ZACK that shows it stale follows within a
// round trip; a third of a second without one makes the ZRPOS count.
constexpr uint16_t kStaleAnswerUnits = 3;
constexpr int kTries = 10;
constexpr int kErrorsInARow = 20;
constexpr unsigned kProgressEvery = 32;
constexpr unsigned kKeyLookEvery = 8;  // writes between looks at the keys while streaming
// Subpackets that want no answer go out together, up to what the line takes at once and at most
// this much: a fast line gets few large writes, a slow one a subpacket at a time.
constexpr size_t kGatherMost = 16 * 1024;
// The file is read in pieces this large, not a subpacket at a time.
constexpr size_t kFileBuffer = 64 * 1024;
constexpr uint16_t kSettleUnits = 5;

enum class Outcome : uint8_t { Sent, Skipped, Failed };

// What the receiver's ZRINIT said.
struct Peer {
  bool crc32 = false;
  bool escape_controls = false;
  bool full_duplex = false;
  uint32_t window = 0;  // its buffer, 0 when it takes a whole stream
};

struct Sender {
  z::Reader reader;  // hunts for headers throughout
  Peer peer;
  std::vector<uint8_t> out;
  unsigned errors = 0;
  size_t subpacket = kSubpacket;
  unsigned good_run = 0;
  bool damaged = false;        // the line has shown damage: the window is narrow
  uint32_t acknowledged = 0;   // the receiver's last ZACK or ZRPOS
  uint32_t rpos = 0;           // the position of the last ZRPOS
  size_t gather = kSubpacket;  // what the stream's next write may hold
};

// The gathered subpackets go out; the next write holds as much as the line then has room for.
void send_gathered(Sender& s) {
  z::send_frame(s.out);
  s.gather = std::clamp(z::line_room(), kSubpacket, kGatherMost);
}

void send_binary(Sender& s, uint8_t type, const z::HeaderBytes& h) {
  z::put_binary_header(s.out, type, h, s.peer.crc32, s.peer.escape_controls);
  z::send_frame(s.out);
}

// ZRQINIT until the receiver's ZRINIT: false when none came or the wait was ended.
bool await_receiver(Sender& s, bool announce) {
  if (announce) serial::send_string(kAnnounce);
  for (int tries = 0; tries < kTries; ++tries) {
    z::send_hex(z::kRqInit, {});
    for (;;) {
      const z::Awaited e = z::await(s.reader, z::kHeaderUnits);
      if (e.end == serial::ReadEnd::Esc) {
        z::cancel_peer();
        return false;
      }
      if (e.is(z::Event::Cancelled)) return false;
      if (!e.is(z::Event::Header)) break;
      if (s.reader.type == z::kRInit) {
        const z::HeaderBytes& h = s.reader.header;
        const uint8_t flags = h[z::kZf0];
        s.peer.crc32 = (flags & z::kCanFc32) != 0;
        s.peer.escape_controls = (flags & z::kEscCtl) != 0;
        s.peer.full_duplex = (flags & z::kCanFdx) != 0 && (flags & z::kCanOvio) != 0;
        s.peer.window = static_cast<uint32_t>(h[0] | h[1] << 8);
        return true;
      }
      if (s.reader.type == z::kChallenge) {
        z::send_hex(z::kAck, s.reader.header);
        continue;
      }
      break;
    }
    if (serial::carrier_dropped()) return false;
  }
  return false;
}

void show_progress(const OutgoingFile& f, uint32_t at, unsigned errors) {
  show_noticef(kProgress, f.name.c_str(), static_cast<unsigned long>(at), static_cast<unsigned long>(f.size), errors);
}

// The ZFILE header and its subpacket: the name, then length, time and mode as lrzsz gives them.
void offer_file(Sender& s, const OutgoingFile& f, size_t files_left, uint64_t bytes_left) {
  send_binary(s, z::kFile, {0, 0, 0, z::kConvBinary});
  const time_t mtime = platform::unpack_local_time(f.date, f.time);
  char info[160];
  const int n = std::snprintf(info, sizeof info, "%s%c%lu %llo 100644 0 %zu %llu", f.name.c_str(), '\0',
                              static_cast<unsigned long>(f.size), static_cast<unsigned long long>(mtime > 0 ? mtime : 0),
                              files_left, static_cast<unsigned long long>(bytes_left));
  const size_t length = n > 0 ? static_cast<size_t>(n) + 1 : 0;
  z::put_subpacket(s.out, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(info), length), z::kCrcW,
                   s.peer.crc32, s.peer.escape_controls);
  z::send_frame(s.out);
}

uint32_t file_crc(FILE* file, uint32_t length) {
  uint32_t crc = kCrc32Start;
  uint8_t buffer[4096];
  std::rewind(file);
  while (length > 0) {
    const size_t want = length < sizeof buffer ? length : sizeof buffer;
    const size_t got = std::fread(buffer, 1, want, file);
    if (got == 0) break;
    crc = crc32_add(crc, std::span<const uint8_t>(buffer, got));
    length -= static_cast<uint32_t>(got);
  }
  return ~crc;
}

// What came back while streaming: a header that ends the stream (its type), or none; a ZACK
// moves the acknowledged position. The reader only ever looks for headers here, so one that is
// still arriving is kept for next time.
std::optional<uint8_t> stream_interrupt(Sender& s) {
  for (;;) {
    const z::Event e = z::take_waiting(s.reader);
    if (e == z::Event::None) return std::nullopt;
    if (e == z::Event::Cancelled) return z::kCan;
    if (e != z::Event::Header) continue;
    if (s.reader.type == z::kAck) {
      s.acknowledged = std::max(s.acknowledged, z::header_position(s.reader.header));
      continue;
    }
    if (s.reader.type == z::kRpos) s.rpos = z::header_position(s.reader.header);
    if (s.reader.type == z::kRpos || s.reader.type == z::kSkip || s.reader.type == z::kAbort || s.reader.type == z::kFin)
      return s.reader.type;
  }
}

// A header awaited while nothing else can go on: its type, ZNAK for none, or kCan for the peer's
// cancel and for ESC (which cancels the peer too). ZACKs move the acknowledged position; unless
// `ack_ends` they are waited past. A ZRPOS gives its position in s.rpos.
uint8_t await_answer(Sender& s, bool ack_ends, uint16_t units = z::kHeaderUnits) {
  for (;;) {
    const z::Awaited e = z::await(s.reader, units);
    if (e.end == serial::ReadEnd::Esc) {
      z::cancel_peer();
      return z::kCan;
    }
    if (e.is(z::Event::Cancelled)) return z::kCan;
    if (!e.is(z::Event::Header)) return z::kNak;
    if (s.reader.type == z::kRpos) s.rpos = z::header_position(s.reader.header);
    if (s.reader.type != z::kAck) return s.reader.type;
    s.acknowledged = std::max(s.acknowledged, z::header_position(s.reader.header));
    if (ack_ends) return z::kAck;
  }
}

// The answer to the ZCRCW that ends the first subpacket after a restart at `from`. A ZRPOS for
// `from` that comes first may be one the receiver sent before it saw the restart: it is stale
// when the ZACK follows it, and only a silence after it makes it count.
uint8_t await_restart_answer(Sender& s, uint32_t from) {
  bool asked_again = false;
  for (;;) {
    const uint8_t answer = await_answer(s, true, asked_again ? kStaleAnswerUnits : kRestartAnswerUnits);
    if (answer == z::kRpos && s.rpos == from) {
      asked_again = true;
      continue;
    }
    if (answer == z::kNak && asked_again) {
      s.rpos = from;
      return z::kRpos;
    }
    return answer;
  }
}

// Streams from `at` to the end; Sent once ZEOF is answered by ZRINIT. A ZRPOS (or a lost answer)
// starts again where the receiver asks. The stream runs at most a window ahead of the ZACKs it
// asks for, a narrower one after the first ZRPOS.
Outcome send_data(Sender& s, const OutgoingFile& f, FILE* file, uint32_t at) {
  std::vector<uint8_t> block(kSubpacket);
  int errors_in_a_row = 0;
  unsigned subpackets = 0;
  unsigned writes = 0;
  uint32_t restarted_at = at;
  s.acknowledged = at;
  bool first = false;  // after a restart the first subpacket is confirmed before more go
  for (;;) {
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return Outcome::Failed;
    send_binary(s, z::kData, z::position_bytes(at));
    const uint32_t from = at;
    uint32_t since_ack_asked = 0;
    std::optional<uint8_t> interrupt;
    bool at_end = false;
    bool frame_ended = false;  // a ZCRCW was answered: the next frame needs its own ZDATA
    while (!at_end && !interrupt && !frame_ended) {
      if (++s.good_run >= kGoodRunToGrow && s.subpacket < kSubpacket) {
        s.subpacket *= 2;
        s.good_run = 0;
      }
      const size_t got = std::fread(block.data(), 1, s.subpacket, file);
      if (got < s.subpacket && std::ferror(file) != 0) return Outcome::Failed;
      at_end = at + got >= f.size || got < s.subpacket;
      since_ack_asked += static_cast<uint32_t>(got);
      const uint32_t ahead = at + static_cast<uint32_t>(got) - s.acknowledged;
      uint8_t end = z::kCrcG;
      if (at_end) {
        end = z::kCrcE;
      } else if (first || !s.peer.full_duplex || (s.peer.window != 0 && ahead + s.subpacket > s.peer.window)) {
        end = z::kCrcW;
      } else if (since_ack_asked >= (s.damaged ? kDamagedAckEvery : kAckEvery)) {
        end = z::kCrcQ;
        since_ack_asked = 0;
      }
      z::put_subpacket(s.out, std::span<const uint8_t>(block.data(), got), end, s.peer.crc32, s.peer.escape_controls,
                       z::last_sent());
      at += static_cast<uint32_t>(got);
      if (++subpackets % kProgressEvery == 0) show_progress(f, at, s.errors);
      // The back channel is looked at once a write: a ZRPOS waits at most one write's time.
      if (end == z::kCrcG && s.out.size() + 2 * s.subpacket <= s.gather) continue;
      send_gathered(s);
      if (++writes % kKeyLookEvery == 0 && core::poll_key_or_remote() == serial::kEscKey) {
        z::cancel_peer();
        return Outcome::Failed;
      }
      if (serial::carrier_dropped()) return Outcome::Failed;
      if (end == z::kCrcW) {
        // The receiver answers ZACK for what it has, or ZRPOS for where it wants us.
        const uint8_t answer = first ? await_restart_answer(s, from) : await_answer(s, true);
        first = false;
        if (answer != z::kAck) interrupt = answer;
        frame_ended = true;
        continue;
      }
      interrupt = stream_interrupt(s);
      while (!interrupt && !at_end && at - s.acknowledged >= (s.damaged ? kDamagedWindow : kWindow)) {
        const uint8_t answer = await_answer(s, true);
        if (answer != z::kAck) interrupt = answer;
      }
    }
    if (!interrupt && frame_ended) continue;
    if (!interrupt) {
      // The whole file went: ZEOF until the receiver says it has it.
      send_binary(s, z::kEof, z::position_bytes(at));
      interrupt = await_answer(s, false);
      if (interrupt == z::kRInit) return Outcome::Sent;
    }
    switch (*interrupt) {
      case z::kSkip:
        return Outcome::Skipped;
      case z::kCan:
      case z::kAbort:
      case z::kFin:
        return Outcome::Failed;
      case z::kRpos: {
        const uint32_t asked = s.rpos;
        if (asked > f.size) return Outcome::Failed;
        if (asked > restarted_at) errors_in_a_row = 0;
        at = restarted_at = asked;
        s.acknowledged = asked;
        s.damaged = true;
        first = true;
        s.subpacket = std::max(kShortestSubpacket, s.subpacket / 2);
        s.good_run = 0;
        break;
      }
      default:
        // No answer: the stream goes again from where the receiver last said it was.
        at = s.acknowledged;
        break;
    }
    ++s.errors;
    if (++errors_in_a_row > kErrorsInARow || serial::carrier_dropped()) return Outcome::Failed;
  }
}

Outcome send_one(Sender& s, const OutgoingFile& f, size_t files_left, uint64_t bytes_left) {
  const platform::UniqueFile file(platform::dos_fopen(f.path, "rb"));
  if (!file) {
    char text[300];
    std::snprintf(text, sizeof text, kCantRead, f.path.c_str());
    commands::show_message(text);
    return Outcome::Failed;
  }
  std::setvbuf(file.get(), nullptr, _IOFBF, kFileBuffer);
  s.errors = 0;
  show_progress(f, 0, 0);
  Outcome outcome = Outcome::Failed;
  for (int tries = 0; tries < kTries; ++tries) {
    offer_file(s, f, files_left, bytes_left);
    z::Awaited e = z::await(s.reader, z::kHeaderUnits);
    // A ZRINIT that crossed the offer (the receiver's answer to our ZRQINIT, sent as it started)
    // is no answer to it: the answer follows, and only a silence after it makes us offer again.
    // Offering at once would put a second ZFILE in the receiver's data and restart the stream.
    for (int stale = 0; stale < kTries && e.is(z::Event::Header) && s.reader.type == z::kRInit; ++stale)
      e = z::await(s.reader, kRestartAnswerUnits);
    if (e.end == serial::ReadEnd::Esc) {
      z::cancel_peer();
      break;
    }
    if (e.is(z::Event::Cancelled)) break;
    if (!e.is(z::Event::Header)) continue;
    if (s.reader.type == z::kCrc) {
      // The receiver compares what it has before it asks for a position.
      const uint32_t asked = z::header_position(s.reader.header);
      send_binary(s, z::kCrc, z::position_bytes(file_crc(file.get(), asked == 0 ? f.size : asked)));
      e = z::await(s.reader, z::kHeaderUnits);
      if (!e.is(z::Event::Header)) continue;
    }
    if (s.reader.type == z::kSkip) {
      outcome = Outcome::Skipped;
      break;
    }
    if (s.reader.type == z::kRpos) {
      const uint32_t at = z::header_position(s.reader.header);
      outcome = at > f.size ? Outcome::Failed : send_data(s, f, file.get(), at);
      break;
    }
    if (s.reader.type == z::kAbort || s.reader.type == z::kFin) break;
  }
  return outcome;
}

// ZFIN until the receiver's ZFIN, then "OO".
void finish_session(Sender& s) {
  for (int tries = 0; tries < 3; ++tries) {
    z::send_hex(z::kFin, {});
    const z::Awaited e = z::await(s.reader, z::kHeaderUnits / 3);
    if (e.is(z::Event::Header) && s.reader.type == z::kFin) break;
    if (e.end == serial::ReadEnd::Esc || e.is(z::Event::Cancelled)) return;
  }
  serial::send_string("OO");
  // The receiver ends on "OO": what follows is for the terminal it hands the line back to.
  serial::pause(kSettleUnits);
}

}  // namespace

std::vector<OutgoingFile> files_to_send(const core::CommandWords& words) {
  std::vector<OutgoingFile> files;
  TransferState& t = transfer_state();
  for (uint16_t w = 1; w < words.count; ++w) {
    const char* pattern = words.words[w];
    const size_t prefix = directory_prefix_length(pattern);
    for (bool first = true; find_file(pattern, first, 0); first = false) {
      OutgoingFile f;
      f.path.assign(pattern, prefix);
      f.path += t.found.name;
      f.name = t.found.name;
      f.size = t.found.size;
      f.date = t.found.date;
      f.time = t.found.time;
      files.push_back(std::move(f));
    }
  }
  if (files.empty()) commands::show_message(kFileNotFound);
  return files;
}

bool zmodem_send_files(const std::vector<OutgoingFile>& files, bool announce) {
  core::ProgramState& program = core::program_state();
  program.transfer_active = true;
  Sender s;
  screen::show_notice(kWaiting);
  bool all = await_receiver(s, announce);
  if (all) {
    uint64_t bytes_left = 0;
    for (const OutgoingFile& f : files) bytes_left += f.size;
    for (size_t i = 0; i < files.size() && all; ++i) {
      const Outcome o = send_one(s, files[i], files.size() - i, bytes_left);
      bytes_left -= files[i].size;
      all = o == Outcome::Sent;
      if (o == Outcome::Skipped) all = true;
    }
    if (all) finish_session(s);
  }
  // What the session read past its end is the host's, for the terminal.
  z::take_rest(program.returned_to_terminal);
  screen::close_notice();
  program.transfer_active = false;
  return all;
}

core::CommandStatus zmodem_send_command(const core::CommandWords& words) {
  TransferState& t = transfer_state();
  serial::LineState& line = serial::line_state();
  line.carrier_at_start = line.carrier_state;
  core::CommandStatus status = core::kStatusFailed;
  if (words.count < 2 || words.words[1][0] == '\0') {
    commands::show_message(kNoFileName);
  } else if (matches_program_file(words, words.count)) {
    commands::show_access_denied();
  } else {
    const std::vector<OutgoingFile> files = files_to_send(words);
    if (!files.empty()) {
      t.batch_mode = true;
      enter_transfer_line();
      status = zmodem_send_files(files, true) ? core::kStatusDone : core::kStatusFailed;
      leave_transfer_line();
      t.batch_mode = false;
    }
  }
  report_transfer_result(status);
  return status;
}

}  // namespace quorin::transfer
