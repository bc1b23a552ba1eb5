#include "serial/call_log.h"

#include <span>
#include <string>

#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_append.h"

namespace quorin::serial {

namespace {
constexpr const char* kCantOpenUnattended = "\r\nERROR: Can't open: Call Log File\r\n";
}  // namespace

void stamp_call_start(CallLogRecord& record, const platform::DosDateTime& now) {
  record.hour = now.time.hour;
  record.minute = now.time.minute;
  record.second = now.time.second;
  record.month = now.date.month;
  record.day = now.date.day;
  record.weekday = now.date.weekday;
  record.year = now.date.year;
}

bool log_call(CallLogRecord& record, const driver::CallLength& length, std::string_view home_directory) {
  record.length_hours = length.hours;
  record.length_minutes = length.minutes;
  record.length_seconds = length.seconds;

  const std::string path = std::string(home_directory) + kCallLogName;
  // Whole or not at all: a record cut short by a full disk would shift every later one.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  if (!platform::dos_append_whole(path, std::span(bytes, sizeof record))) {
    // An unattended host has nobody to press a key, and the next caller must not wait for one:
    // the message goes to the screen and the host goes on.
    const core::ProgramState& ps = core::program_state();
    if (ps.host_running && ps.remote_active) {
      core::show_message(kCantOpenUnattended);
    } else {
      core::show_cant_open("Call Log File");
    }
    return false;
  }
  record.name[0] = '\0';
  record.number[0] = '\0';
  return true;
}

}  // namespace quorin::serial
