#include "terminal/recording.h"

#include <cinttypes>
#include <utility>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace quorin::terminal {

namespace {

// Bytes that come closer together than this are one burst, as one read of a recorder would be.
constexpr uint64_t kBurstGapNs = 1'000'000;
constexpr double kNsPerSecond = 1e9;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kAsciiEnd = 0x80;

// How many continuation bytes a UTF-8 lead byte takes, and the range its first one must be in
// (overlong forms, surrogates and code points past U+10FFFF are refused); 0 for no lead byte.
struct Lead {
  int continuations;
  uint8_t low;
  uint8_t high;
};
Lead utf8_lead(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

void append_json_char(std::string& out, uint8_t byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (byte < kFirstPrintable) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    out += escape;
  } else {
    out += static_cast<char>(byte);
  }
}

}  // namespace

std::string CastEncoder::take_event(double seconds, bool last) {
  // The valid UTF-8 the bytes begin with, and where a sequence that may yet complete starts.
  size_t valid = 0;
  size_t under_way = pending_.size();
  while (valid < pending_.size()) {
    const auto byte = static_cast<uint8_t>(pending_[valid]);
    if (byte < kAsciiEnd) {
      ++valid;
      continue;
    }
    const Lead lead = utf8_lead(byte);
    if (lead.continuations == 0) break;
    size_t at = valid + 1;
    bool broken = false;
    for (int i = 0; i < lead.continuations && at < pending_.size(); ++i, ++at) {
      const auto next = static_cast<uint8_t>(pending_[at]);
      if (next < (i == 0 ? lead.low : 0x80) || next > (i == 0 ? lead.high : 0xBF)) {
        broken = true;
        break;
      }
    }
    if (broken) break;
    if (at - valid < static_cast<size_t>(lead.continuations) + 1) {
      under_way = valid;
      break;
    }
    valid = at;
  }
  const bool all_utf8 = valid == pending_.size() || (under_way == valid && !last);
  if (!all_utf8) cp437_ = true;
  const size_t take = cp437_ ? pending_.size() : valid;
  if (take == 0) return {};

  std::string text;
  for (size_t i = 0; i < take; ++i) {
    const auto byte = static_cast<uint8_t>(pending_[i]);
    if (byte < kAsciiEnd) {
      append_json_char(text, byte);
    } else if (cp437_) {
      platform::append_cp437_utf8(text, byte);
    } else {
      text += pending_[i];
    }
  }
  pending_.erase(0, take);
  char moment[32];
  std::snprintf(moment, sizeof moment, "%.6f", seconds);
  return std::string("[") + moment + ", \"o\", \"" + text + "\"]\n";
}

std::string CastEncoder::header(int width, int height, int64_t unix_time) {
  char text[128];
  std::snprintf(text, sizeof text, "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %" PRId64 "}\n",
                width, height, unix_time);
  return text;
}

RecordingState& recording_state() {
  static RecordingState state;
  return state;
}

void reset_recording() { recording_state() = RecordingState{}; }

namespace {

uint64_t now_ns() {
  platform::Clock* clock = platform::pc().clock;
  return clock != nullptr ? clock->monotonic_ns() : 0;
}

// A write that fails ends the recording; what was written before stays a valid file.
void write_text(RecordingState& r, const std::string& text) {
  if (r.file == nullptr || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), r.file.get()) != text.size() || std::fflush(r.file.get()) != 0) {
    r.failure = "the recording " + r.name + " stopped: it could not be written";
    r.file.reset();
  }
}

void write_burst(RecordingState& r, bool last = false) {
  const double seconds = static_cast<double>(r.burst_ns - r.start_ns) / kNsPerSecond;
  write_text(r, r.encoder.take_event(seconds, last));
}

}  // namespace

bool start_recording(platform::UniqueFile file, std::string name, int width, int height, int64_t unix_time) {
  reset_recording();
  RecordingState& r = recording_state();
  r.file = std::move(file);
  r.name = std::move(name);
  r.start_ns = now_ns();
  write_text(r, CastEncoder::header(width, height, unix_time));
  return r.file != nullptr;
}

void record_received(std::span<const uint8_t> bytes) {
  RecordingState& r = recording_state();
  if (r.file == nullptr || bytes.empty()) return;
  // The bytes of a run came in one read: one moment for all of them.
  const uint64_t now = now_ns();
  const bool gap = now - r.burst_ns >= kBurstGapNs;
  if (r.encoder.busy() && gap) write_burst(r);
  if (!r.encoder.busy() || gap) r.burst_ns = now;
  r.encoder.add(bytes);
}

std::string finish_recording() {
  RecordingState& r = recording_state();
  if (r.file != nullptr) {
    write_burst(r, true);
    if (!platform::close_checked(r.file)) r.failure = "the recording " + r.name + " could not be written";
  }
  return r.failure;
}

}  // namespace quorin::terminal
