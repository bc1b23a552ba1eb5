#include "serial/line.h"

#include <cstring>
#include <span>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "serial/timers.h"

namespace quorin::serial {
namespace {

driver::Driver& line() { return *core::program_state().driver; }

bool filtered(uint8_t byte) {
  if (!line_state().text_mode || core::active_settings().in_filter == 0) return false;
  const char* filter = core::config().filter_string;
  // NUL ends the filter, so it can never drop a NUL.
  return std::memchr(filter, byte, strnlen(filter, sizeof core::config().filter_string)) != nullptr;
}

// The byte receive_ready has reported, through the filter.
uint8_t take_byte() {
  const uint8_t byte = line().receive_byte();
  return filtered(byte) ? 0 : byte;
}

constexpr ReadResult kTimedOut{ReadEnd::TimedOut};
constexpr ReadResult kCarrierLost{ReadEnd::CarrierLost};
constexpr ReadResult kEscTyped{ReadEnd::Esc};

bool transfer_carrier_lost() { return core::program_state().transfer_active && carrier_dropped(); }

}  // namespace

LineState& line_state() {
  static LineState state;
  return state;
}

void reset_line_state() { line_state() = LineState{}; }

bool carrier_dropped() { return line_state().carrier_state == 0 && line_state().carrier_at_start != 0; }

void send_char(uint8_t byte) {
  driver::Driver& d = line();
  while (d.transmit_ready() == 0) {
  }
  d.send_byte(byte);
  if (byte == platform::ascii::kCr && line_state().text_mode && core::active_settings().enter_key == 1) {
    while (d.transmit_ready() == 0) {
    }
    d.send_byte(platform::ascii::kLf);
  }
}

void send_string(const char* text) {
  for (; *text != '\0'; ++text) send_char(static_cast<uint8_t>(*text));
}

void send_bytes(const uint8_t* bytes, size_t count) {
  driver::Driver& d = line();
  while (count > 0) {
    const size_t room = d.transmit_room();
    if (room == 0) continue;
    const size_t run = room < count ? room : count;
    d.send_bytes(std::span<const uint8_t>(bytes, run));
    bytes += run;
    count -= run;
  }
}

int receive_char() { return line().receive_ready() != 0 ? take_byte() : 0; }

ReadResult wait_char(uint16_t units) {
  set_deadline(units);
  while (deadline_passed() == 0) {
    if (line().receive_ready() != 0) return ReadResult::of(take_byte());
  }
  return kTimedOut;
}

ReadResult transfer_receive(uint16_t units) {
  if (transfer_carrier_lost()) return kCarrierLost;
  // A byte already waiting is the answer before any deadline could pass: a block arriving whole
  // then costs no clock reading per byte, and the keys (ESC, the carrier watch) are looked at on
  // every 32nd such byte, which no user can tell from every byte.
  if (line().receive_ready() != 0) {
    if ((++line_state().bytes_without_key_poll & 31u) != 0) return ReadResult::of(take_byte());
    if (core::poll_key_or_remote() == kEscKey) return kEscTyped;
    if (transfer_carrier_lost()) return kCarrierLost;
    return ReadResult::of(take_byte());
  }
  set_deadline(units);
  for (;;) {
    if (deadline_passed() != 0) return kTimedOut;
    if (core::poll_key_or_remote() == kEscKey) return kEscTyped;
    if (line().receive_ready() != 0) return ReadResult::of(take_byte());
  }
}

bool drain_line() {
  if (!wait_char(10).ok()) return false;
  while (wait_char(4).ok()) {
  }
  return true;
}

int pause(uint16_t units) {
  set_deadline(units);
  while (deadline_passed() == 0) {
  }
  return -1;
}

int pause_abortable(uint16_t units) {
  set_deadline(units);
  while (deadline_passed() == 0) {
    if (core::read_key() == kEscKey) return 0;
  }
  return -1;
}

void pause_and_flush(uint16_t units) {
  pause(units);
  line().flush_receive();
}

ReadResult settle_keeping_last(uint16_t units) {
  line().flush_receive();
  set_deadline(units);
  ReadResult last = kTimedOut;
  while (deadline_passed() == 0) {
    if (line().receive_ready() != 0) last = ReadResult::of(take_byte());
  }
  return last;
}

}  // namespace quorin::serial
