/*
 * Switches the line between the session's settings and those of a transfer, and reads it in runs
 * for block protocols. A flag in the shared TransferState pairs each entry with one restore.
 * receive_exactly takes what has arrived through take_arrived and waits for a single byte only
 * when nothing has.
 */
#include "transfer/transfer_line.h"

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "driver/driver.h"
#include "platform/ascii.h"
#include "serial/line.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

constexpr uint8_t kEightBits = 3;
constexpr uint8_t kNoParity = 4;
// As drain_line's: the wait for a first byte, then the quiet that ends the drain.
constexpr uint16_t kDrainFirstUnits = 10;
constexpr uint16_t kDrainQuietUnits = 4;

}  // namespace

void enter_transfer_line() {
  TransferState& s = transfer_state();
  // A second entry must not overwrite the values saved by the first.
  if (s.line_in_transfer_mode) return;
  const core::CommSettings& settings = core::active_settings();
  s.saved_parity = settings.parity;
  s.saved_word_length = settings.word_length;
  if (driver::Driver* d = core::program_state().driver) {
    d->set_word_length(kEightBits);
    d->set_parity(kNoParity);
  }
  // Set even without a driver, so that a later leave still pairs with this entry.
  s.line_in_transfer_mode = true;
}

void leave_transfer_line() {
  TransferState& s = transfer_state();
  if (!s.line_in_transfer_mode) return;
  s.line_in_transfer_mode = false;
  if (driver::Driver* d = core::program_state().driver) {
    d->set_word_length(static_cast<uint8_t>(s.saved_word_length));
    d->set_parity(static_cast<uint8_t>(s.saved_parity));
  }
}

// Clears only the flag: the next leave does nothing, and the next entry saves afresh.
void forget_transfer_line() { transfer_state().line_in_transfer_mode = false; }

serial::ReadResult drain_keeping_request() {
  constexpr serial::ReadResult kNone{serial::ReadEnd::TimedOut};
  serial::ReadResult last = serial::wait_char(kDrainFirstUnits);
  if (!last.ok()) return kNone;
  // Each byte restarts the quiet wait, and only the last one counts: noise and then NAK keeps the
  // NAK, but C and then a CR keeps nothing.
  for (serial::ReadResult c; (c = serial::wait_char(kDrainQuietUnits)).ok();) last = c;
  return last.is(platform::ascii::kNak) || last.is(kCrcRequest) ? last : kNone;
}

ArrivedRun take_arrived(std::span<uint8_t> out) {
  driver::Driver* d = core::program_state().driver;
  const size_t count = d != nullptr ? d->receive_bytes(out) : 0;
  // Returns before the keys and carrier are looked at; receive_exactly then waits in
  // transfer_receive.
  if (count == 0) return {};
  // On ESC or a lost carrier the count stays 0, although bytes were already put in `out`.
  if (core::poll_key_or_remote() == serial::kEscKey) return {serial::ReadEnd::Esc};
  if (core::program_state().transfer_active && serial::carrier_dropped()) return {serial::ReadEnd::CarrierLost};
  return {serial::ReadEnd::Ok, count};
}

// `units` limits each waited byte, not the whole read. For 132 bytes with 100 arrived, it takes
// the 100, waits for one, then takes up to 31 more as a run.
serial::ReadEnd receive_exactly(std::span<uint8_t> out, uint16_t units) {
  size_t got = 0;
  while (got < out.size()) {
    const ArrivedRun run = take_arrived(out.subspan(got));
    if (run.end != serial::ReadEnd::Ok) return run.end;
    got += run.count;
    if (run.count > 0) continue;
    const serial::ReadResult c = serial::transfer_receive(units);
    if (!c.ok()) return c.end;
    out[got++] = c.byte;
  }
  return serial::ReadEnd::Ok;
}

}  // namespace quorin::transfer
