// The capture file: what the terminal draws goes into a ring of 10240 bytes, and the file
// receives the oldest 14 lines whenever the ring is full, and the rest when the capture closes.
// What the ring holds can be read back with the review window (ALT-L). So that a program
// killed outright loses no more than a moment, what has come is also copied to the file every
// two seconds while it comes; the ring keeps it for the review all the same.
//
// A write that fails (a full disk) never loses text quietly: capturing stops (`save_file` OFF)
// with a message, the bytes that did not reach the file stay in the ring, the file stays open,
// and ALT-L still shows them. ALT-S or CLOSE try the write again; only the program's end gives
// them up, and it says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/command_words.h"
#include "platform/unique_file.h"
#include "screen/window.h"

namespace quorin::terminal {

inline constexpr size_t kRingSize = 10240;
inline constexpr size_t kFlushLines = 14;
inline constexpr size_t kCaptureNameMax = 40;
inline constexpr const char* kDefaultCaptureName = "TERMDATA.SAV";

struct CaptureState {
  bool open = false;  // capture_open
  platform::UniqueFile file;
  char name[kCaptureNameMax + 1] = {};  // as opened, for the messages
  std::unique_ptr<uint8_t[]> ring;
  size_t head = 0;    // the oldest byte the ring still holds for the review
  size_t synced = 0;  // the bytes from head up to here are in the file already
  size_t write = 0;   // where the next byte goes
  size_t review = 0;  // the review cursor
  screen::Window disposition_list;
  screen::Window review_window;
  // capture.timestamps in QUORIN.INI, read when the file opens: every line the capture takes
  // begins with the time it came, "HH:MM:SS.mmm ".
  bool stamp_lines = false;
  bool at_line_start = true;
  int sync_hook = 0;                   // the idle gate's poll hook while a file is open
  int sync_source = 0;                 // and its look before the gate blocks
  bool write_failed = false;           // until a write succeeds again, the hook tries none
  std::optional<uint64_t> unsynced_since_ns;  // when bytes not in the file were first seen
};

// How long captured bytes wait at most before they are copied to the file.
inline constexpr uint64_t kSyncIntervalNs = 2'000'000'000;

inline constexpr const char* kTimestampsSetting = "capture.timestamps";

namespace detail {
inline CaptureState capture;
// capture_byte when the ring is full: the oldest lines go to the file first.
void capture_into_full_ring(uint8_t byte);
inline void store(uint8_t byte) {
  CaptureState& s = capture;
  const size_t after = s.write + 1 == kRingSize ? 0 : s.write + 1;
  if (after == s.head) {
    capture_into_full_ring(byte);
    return;
  }
  s.ring[s.write] = byte;
  s.write = after;
}
// The local time of day now, as the start of a captured line.
void stamp_line();
}  // namespace detail

inline CaptureState& capture_state() { return detail::capture; }
// Closes an open file without writing the ring (tests only) and forgets everything.
void reset_capture();

// Opens `name` (at most 40 characters are used) for capturing. With an empty disposition the
// name is first offered for editing; an existing file is then deleted, appended to or left as
// the disposition's first letter (D, A, C) or the user's choice says. -1 opened, 0 not.
int open_capture(const char* name, const char* disposition);
// Writes the ring out and closes the file: 2, or 8 when none was open or the write failed (the
// file then stays open with the unwritten bytes kept).
core::CommandStatus close_capture();
// Makes the capture follow `save_file`: opens TERMDATA.SAV when it is ON and nothing is open.
void sync_capture();
// One drawn byte into the ring; nothing while no capture is open. Inline: it runs for every
// byte the terminal draws.
inline void capture_byte(uint8_t byte) {
  CaptureState& s = capture_state();
  if (!s.open) return;
  if (s.stamp_lines) {
    if (s.at_line_start) detail::stamp_line();
    s.at_line_start = byte == '\n';
  }
  detail::store(byte);
}
// Every way out of the program: an open capture is written and closed. `quiet` leaves out the
// closing notice and its pause (the out-of-memory stop). A failed write is reported, and the
// file is closed all the same.
void flush_capture_on_exit(bool quiet = false);
// The bytes not yet in the file written to it now, the ring keeping them for the review. False
// when the write failed (capturing then stops, with the message of a failed write).
bool sync_capture_file();
// The program ends without a user (a signal, the driver gone): the capture is written and
// closed with no notice or pause. The text of what went wrong, empty when all went well.
std::string close_capture_unattended();
// The review window over the unwritten part of the ring (ALT-L).
void review_capture();

// The OPEN command: word 1 the file name (TERMDATA.SAV), word 2 the disposition. 2 or 8.
core::CommandStatus open_command(const core::CommandWords& words);
// The CLOSE command.
core::CommandStatus close_command(const core::CommandWords& words);

}  // namespace quorin::terminal
