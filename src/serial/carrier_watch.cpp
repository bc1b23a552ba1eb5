/*
 * Compares the carrier reading with the stored state and acts only on a change: a new nonzero
 * value stamps the record and starts the call clock, while a drop to 0 logs the call and sets the
 * modem up again.
 */
#include "serial/carrier_watch.h"

#include "core/config_file.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "serial/call_log.h"
#include "serial/line.h"
#include "serial/modem.h"

namespace quorin::serial {

uint16_t carrier_watch() {
  LineState& s = line_state();
  driver::Driver* line = core::program_state().driver;
  // No line (a program without the driver): nothing to watch.
  if (s.watch_running || line == nullptr) return s.carrier_state;
  s.watch_running = true;
  const uint16_t value = line->carrier_detect();
  if (value == s.carrier_state) {
    s.watch_running = false;
    return value;
  }
  if (value == 0) {
    const driver::CallLength length = line->call_clock(driver::kCallEnd);
    // A length of 0:00:00 writes no record, so the name and number stay for the next one.
    if (length != driver::CallLength{}) log_call(s.call_record, length, core::config_file_state().home_directory);
  } else {
    stamp_call_start(s.call_record, platform::dos_now());
    line->call_clock(driver::kCallStart);
  }
  s.carrier_state = value;
  core::draw_status_line();
  if (s.carrier_state == 0) init_modem();
  s.watch_running = false;
  return value;
}

void install_line_hooks() {
  core::hooks().carrier_watch = carrier_watch;
  core::hooks().pause_abortable = pause_abortable;
}

}  // namespace quorin::serial
