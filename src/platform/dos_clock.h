// The DOS date and time of day (functions 0x2A and 0x2C) from the local time, and the packed
// 16-bit date and time that DOS keeps in directory entries.
#pragma once

#include <ctime>
#include <cstdint>
#include <functional>

namespace quorin::platform {

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1;    // 1..12
  uint8_t day = 1;      // 1..31
  uint8_t weekday = 2;  // 0 = Sunday; 1980-01-01 was a Tuesday
};

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

struct DosDateTime {
  DosDate date;
  DosTime time;
};

// Where "now" comes from; tests install a fixed moment.
using WallClockSource = std::function<timespec()>;

void set_wall_clock_source(WallClockSource source);
void reset_wall_clock_source();  // back to CLOCK_REALTIME
// The moment the source gives now, to the nanosecond.
timespec wall_clock_now();

// Date and time read from one instant, so that a call at midnight cannot mix two days.
DosDateTime dos_now();
DosDate dos_get_date();
DosTime dos_get_time();

DosDateTime dos_date_time_at(timespec moment);  // in local time

// Packed forms: date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 | minute << 5 |
// second / 2. A year outside 1980..2107 cannot be packed and is clamped to the nearest end.
uint16_t dos_date(int year, int month, int day);
uint16_t dos_time(int hour, int minute, int second);
DosDate unpack_dos_date(uint16_t packed);
DosTime unpack_dos_time(uint16_t packed);

struct PackedDateTime {
  uint16_t date = 0;
  uint16_t time = 0;
};

PackedDateTime pack_local_time(time_t t);
// The moment a packed date and time name in local time; -1 when the fields are not a valid date.
time_t unpack_local_time(uint16_t date, uint16_t time);

}  // namespace quorin::platform
