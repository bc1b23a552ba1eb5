#include "transfer/zmodem_line.h"

#include <span>

#include "core/hooks.h"
#include "core/program_state.h"
#include "serial/line.h"

namespace quorin::transfer::zmodem {
namespace {

// More than this with no frame in it is a line that has gone to noise. A sender still streams
// what it queued before our ZRPOS reached it, so the limit is well above any queue.
constexpr size_t kMaxSkipped = 512 * 1024;
constexpr uint16_t kDrainUnits = 5;

// Takes what the line holds into the run once the run is empty, without waiting: false when
// neither has anything.
bool fill_run() {
  LineRun& run = line_run();
  if (run.left() > 0) return true;
  driver::Driver* d = core::program_state().driver;
  run.at = 0;
  run.count = d != nullptr ? d->receive_bytes(std::span(run.bytes)) : 0;
  return run.count > 0;
}

// Feeds the reader from the run until an event or the run's end.
Event feed_from_run(Reader& reader) {
  LineRun& run = line_run();
  size_t used = 0;
  const Event e = reader.feed_run(std::span<const uint8_t>(run.bytes.data() + run.at, run.left()), used);
  run.at += used;
  return e;
}

}  // namespace

LineRun& line_run() {
  static LineRun run;
  return run;
}

void reset_line_run() {
  line_run().at = 0;
  line_run().count = 0;
  line_run().last_sent = 0;
}

void send_frame(std::vector<uint8_t>& out) {
  if (out.empty()) return;
  serial::send_bytes(out.data(), out.size());
  line_run().last_sent = out.back();
  out.clear();
}

uint8_t last_sent() { return line_run().last_sent; }

size_t line_room() {
  driver::Driver* d = core::program_state().driver;
  return d != nullptr ? d->transmit_room() : 0;
}

void send_hex(uint8_t type, const HeaderBytes& h) {
  std::vector<uint8_t> out;
  put_hex_header(out, type, h);
  send_frame(out);
}

Awaited await(Reader& reader, uint16_t units) {
  using serial::ReadEnd;
  for (;;) {
    // What has arrived is taken as one run; the keys and the carrier are looked at once a run,
    // so ESC ends a transfer at once at any rate while a fast stream costs no look per byte.
    if (line_run().left() == 0 && fill_run()) {
      if (core::poll_key_or_remote() == serial::kEscKey) return {ReadEnd::Esc};
      if (serial::carrier_dropped()) return {ReadEnd::CarrierLost};
    }
    if (line_run().left() > 0) {
      const Event e = feed_from_run(reader);
      if (e != Event::None) return {ReadEnd::Ok, e};
    } else {
      const serial::ReadResult c = serial::transfer_receive(units);
      if (!c.ok()) return {c.end};
      const Event e = reader.feed(c.byte);
      if (e != Event::None) return {ReadEnd::Ok, e};
    }
    if (reader.skipped > kMaxSkipped) {
      reader.skipped = 0;
      return {ReadEnd::TimedOut};
    }
  }
}

Event take_waiting(Reader& reader) {
  while (fill_run()) {
    const Event e = feed_from_run(reader);
    if (e != Event::None) return e;
  }
  return Event::None;
}

serial::ReadResult receive(uint16_t units) {
  if (fill_run()) {
    LineRun& run = line_run();
    return serial::ReadResult::of(run.bytes[run.at++]);
  }
  return serial::transfer_receive(units);
}

void cancel_peer() {
  std::vector<uint8_t> out;
  put_cancel(out);
  send_frame(out);
  serial::pause_and_flush(kDrainUnits);
  reset_line_run();
}

bool drain() {
  const bool had_run = line_run().left() > 0;
  reset_line_run();
  return serial::drain_line() || had_run;
}

void take_rest(std::vector<uint8_t>& out) {
  LineRun& run = line_run();
  out.insert(out.end(), run.bytes.begin() + static_cast<std::ptrdiff_t>(run.at),
             run.bytes.begin() + static_cast<std::ptrdiff_t>(run.count));
  reset_line_run();
}

}  // namespace quorin::transfer::zmodem
