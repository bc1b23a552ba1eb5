// A recording of what the host sends, as an asciinema v2 file ("asciicast"): one JSON header
// line with the screen size, then one line [seconds, "o", "text"] for each burst of bytes, the
// seconds counted from the start of the recording.
//
// A JSON string holds Unicode text, not bytes. While every burst is valid UTF-8 it is kept as it
// is, so what a modern host sends plays back byte for byte. The first burst that is not makes the
// host one of the PC's code page 437 (what a host of QUORIN's own kind sends, and what QUORIN's
// screen shows): that burst and all after it are written as their CP437 glyphs in UTF-8, since
// box art such as "═╗" (CD BB) would otherwise pass for a UTF-8 letter. The file is always valid
// JSON and valid UTF-8; controls (ESC and the rest below 0x20) stay controls, escaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/unique_file.h"

namespace quorin::terminal {

// Turns received bytes into the JSON-escaped text of the events.
class CastEncoder {
 public:
  void add(uint8_t byte) { pending_.push_back(static_cast<char>(byte)); }
  void add(std::span<const uint8_t> bytes) { pending_.append(bytes.begin(), bytes.end()); }
  // True when bytes wait for an event.
  bool busy() const { return !pending_.empty(); }
  // `[seconds, "o", "text"]` and a newline for the bytes so far; the start of a UTF-8 sequence
  // still under way stays for the next event, unless `last`. Empty when no text is ready.
  std::string take_event(double seconds, bool last = false);

  static std::string header(int width, int height, int64_t unix_time);

 private:
  std::string pending_;
  bool cp437_ = false;
};

struct RecordingState {
  platform::UniqueFile file;
  std::string name;  // for the message when a write fails
  std::string failure;
  uint64_t start_ns = 0;
  uint64_t burst_ns = 0;  // when the burst in the encoder began
  CastEncoder encoder;
};
RecordingState& recording_state();
void reset_recording();

// Starts writing to `file` (which the recording then owns) with the header; false, with
// `failure` set and the file closed, when the header cannot be written.
bool start_recording(platform::UniqueFile file, std::string name, int width, int height, int64_t unix_time);
// Bytes the host sent, at the clock's present moment. Bytes a moment apart form one event.
void record_received(std::span<const uint8_t> bytes);
inline void record_received(uint8_t byte) { record_received(std::span<const uint8_t>(&byte, 1)); }
// Writes what waits and closes the file. The failure of any write, or empty.
std::string finish_recording();

}  // namespace quorin::terminal
