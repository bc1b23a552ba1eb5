#include "serial/carrier_watch.h"

#include "platform/dos_clock.h"
#include "serial/call_log.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "shell/ui_hooks.h"

namespace quorin::serial {

uint16_t carrier_watch() {
  LineState& s = line_state();
  // No line (a program without the driver): nothing to watch.
  if (s.watch_running || s.driver == nullptr) return s.carrier_state;
  s.watch_running = true;
  const uint16_t value = s.driver->carrier_detect();
  if (value == s.carrier_state) {
    s.watch_running = false;
    return value;
  }
  if (value == 0) {
    const driver::CallLength length = s.driver->call_clock(driver::kCallEnd);
    if (length != driver::CallLength{}) log_call(s.call_record, length, s.home_directory);
  } else {
    stamp_call_start(s.call_record, platform::dos_now());
    s.driver->call_clock(driver::kCallStart);
  }
  s.carrier_state = value;
  if (const auto& draw = shell::ui_hooks().draw_status_line) draw();
  if (s.carrier_state == 0) init_modem();
  s.watch_running = false;
  return value;
}

}  // namespace quorin::serial
