#include "transfer/zmodem_line.h"

#include "core/hooks.h"
#include "core/program_state.h"
#include "serial/line.h"

namespace quorin::transfer::zmodem {
namespace {

// More than this with no frame in it is a line that has gone to noise. A sender still streams
// what it queued before our ZRPOS reached it, so the limit is well above any queue.
constexpr size_t kMaxSkipped = 512 * 1024;
constexpr uint16_t kDrainUnits = 5;
constexpr unsigned kBytesBetweenLooks = 4096;

unsigned& unpolled_bytes() {
  static unsigned count = 0;
  return count;
}

}  // namespace

void send_frame(std::vector<uint8_t>& out) {
  serial::send_bytes(out.data(), out.size());
  out.clear();
}

void send_hex(uint8_t type, const HeaderBytes& h) {
  std::vector<uint8_t> out;
  put_hex_header(out, type, h);
  send_frame(out);
}

Awaited await(Reader& reader, uint16_t units) {
  using serial::ReadEnd;
  driver::Driver* d = core::program_state().driver;
  for (;;) {
    // A stream's bytes already waiting go straight to the reader; the keys and the carrier are
    // looked at every few kilobytes, which no user can tell from every byte.
    while (d != nullptr && d->receive_ready() != 0) {
      const Event e = reader.feed(d->receive_byte());
      if (e != Event::None) return {ReadEnd::Ok, e};
      if (++unpolled_bytes() >= kBytesBetweenLooks) {
        unpolled_bytes() = 0;
        if (core::poll_key_or_remote() == serial::kEscKey) return {ReadEnd::Esc};
        if (serial::carrier_dropped()) return {ReadEnd::CarrierLost};
      }
      if (reader.skipped > kMaxSkipped) {
        reader.skipped = 0;
        return {ReadEnd::TimedOut};
      }
    }
    const serial::ReadResult c = serial::transfer_receive(units);
    if (!c.ok()) return {c.end};
    const Event e = reader.feed(c.byte);
    if (e != Event::None) return {ReadEnd::Ok, e};
    if (reader.skipped > kMaxSkipped) {
      reader.skipped = 0;
      return {ReadEnd::TimedOut};
    }
  }
}

Event take_waiting(Reader& reader) {
  driver::Driver* d = core::program_state().driver;
  while (d != nullptr && d->receive_ready() != 0) {
    const Event e = reader.feed(d->receive_byte());
    if (e != Event::None) return e;
  }
  return Event::None;
}

void cancel_peer() {
  std::vector<uint8_t> out;
  put_cancel(out);
  send_frame(out);
  serial::pause_and_flush(kDrainUnits);
}

}  // namespace quorin::transfer::zmodem
