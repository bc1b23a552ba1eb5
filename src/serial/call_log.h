// The call record and CALLS.LOG, whose records are this record as it lies in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/driver.h"
#include "platform/dos_clock.h"
#include "platform/le16.h"

namespace quorin::serial {

inline constexpr const char* kCallLogName = "CALLS.LOG";

// Bytes after a NUL in name and number are left as they are: they hold older, longer text.
struct CallLogRecord {
  char name[21];        // directory entry name, "(REMOTE) " and a user ID, or empty
  char number[60];      // the number text the dialer built
  uint8_t hour;         // when the carrier came
  uint8_t minute;
  uint8_t second;
  uint8_t month;        // 1..12
  uint8_t day;
  uint8_t weekday;      // 0 = Sunday
  platform::Le16 year;  // all four digits
  uint8_t length_hours;
  uint8_t length_minutes;
  uint8_t length_seconds;
};
static_assert(sizeof(CallLogRecord) == 92);
static_assert(offsetof(CallLogRecord, number) == 21);
static_assert(offsetof(CallLogRecord, hour) == 81);
static_assert(offsetof(CallLogRecord, month) == 84);
static_assert(offsetof(CallLogRecord, weekday) == 86);
static_assert(offsetof(CallLogRecord, year) == 87);
static_assert(offsetof(CallLogRecord, length_hours) == 89);
static_assert(offsetof(CallLogRecord, length_seconds) == 91);

// Offsets 81..88: the moment the carrier came.
void stamp_call_start(CallLogRecord& record, const platform::DosDateTime& now);

// Stores the length and appends the record to `home_directory` + CALLS.LOG. On success the name
// and number are emptied (first byte only) so that the next call does not inherit them; on
// failure the user is told and they are kept. True when the record was written.
bool log_call(CallLogRecord& record, const driver::CallLength& length, std::string_view home_directory);

}  // namespace quorin::serial
