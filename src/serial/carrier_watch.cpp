#include "serial/carrier_watch.h"

#include <chrono>

#include "core/config_file.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "serial/call_log.h"
#include "serial/line.h"
#include "serial/modem.h"

namespace quorin::serial {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// A call clock's hours are one byte.
constexpr int64_t kLongestCallSeconds = 255 * 3600 + 59 * 60 + 59;

int64_t seconds_of(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
  const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return static_cast<int64_t>(days.time_since_epoch().count()) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

driver::CallLength length_since(const CallLogRecord& record, const platform::DosDateTime& now) {
  const int64_t start = seconds_of(record.year, record.month, record.day, record.hour, record.minute, record.second);
  const int64_t end =
      seconds_of(now.date.year, now.date.month, now.date.day, now.time.hour, now.time.minute, now.time.second);
  int64_t span = end - start;
  if (span < 0) span = 0;
  if (span > kLongestCallSeconds) span = kLongestCallSeconds;
  return {static_cast<uint8_t>(span / 3600), static_cast<uint8_t>(span / 60 % 60), static_cast<uint8_t>(span % 60)};
}

}  // namespace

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

bool log_call_in_progress() {
  LineState& s = line_state();
  if (s.carrier_state == 0) return false;
  driver::Driver* line = core::program_state().driver;
  driver::CallLength length = line != nullptr ? line->call_clock(driver::kCallEnd) : driver::CallLength{};
  if (length == driver::CallLength{}) length = length_since(s.call_record, platform::dos_now());
  s.carrier_state = 0;
  return log_call(s.call_record, length, core::config_file_state().home_directory);
}

void install_line_hooks() {
  core::hooks().carrier_watch = carrier_watch;
  core::hooks().pause_abortable = pause_abortable;
}

}  // namespace quorin::serial
