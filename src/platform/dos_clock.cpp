/*
 * Turns a moment from a replaceable clock into DOS date and time fields, and converts time_t
 * values to and from the packed 16-bit pair. The calls for "now" read one process-wide source, or
 * CLOCK_REALTIME when none is set, and break the moment down in local time. Packing a time_t
 * clamps what lies outside the DOS years, while unpacking to a time_t refuses fields that name no
 * real date or time.
 */
#include "platform/dos_clock.h"

#include <time.h>

#include <utility>

namespace quorin::platform {

namespace {

constexpr int kDosEpochYear = 1980;
// The packed year has seven bits, so 127 is its largest offset and 2107 the last year.
constexpr int kDosLastYear = kDosEpochYear + 127;

struct DosClockState {
  WallClockSource source;
};

DosClockState& state() {
  static DosClockState s;
  return s;
}

// An empty std::function tests false, so a source never set, or reset, falls through to the system
// clock.
timespec read_wall_clock() {
  if (state().source) return state().source();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so callers must have checked that it is 1..12.
int days_in_month(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Sakamoto's method; 0 = Sunday.
uint8_t weekday_of(int y, int m, int d) {
  // January and February count with the year before, which puts the leap day last. For 1980-01-01
  // y becomes 1979: 1979 + 494 - 19 + 4 + 0 + 1 = 2459, and 2459 % 7 = 2, a Tuesday.
  static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return static_cast<uint8_t>((y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7);
}

}  // namespace

void set_wall_clock_source(WallClockSource source) { state().source = std::move(source); }

void reset_wall_clock_source() { state().source = nullptr; }

timespec wall_clock_now() { return read_wall_clock(); }

DosDateTime dos_date_time_at(timespec moment) {
  std::tm local{};
  const time_t secs = moment.tv_sec;
  localtime_r(&secs, &local);
  DosDateTime out;
  out.date.year = static_cast<uint16_t>(local.tm_year + 1900);
  out.date.month = static_cast<uint8_t>(local.tm_mon + 1);
  out.date.day = static_cast<uint8_t>(local.tm_mday);
  out.date.weekday = static_cast<uint8_t>(local.tm_wday);
  out.time.hour = static_cast<uint8_t>(local.tm_hour);
  out.time.minute = static_cast<uint8_t>(local.tm_min);
  // A leap second reads as :59, as DOS never shows :60.
  out.time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  out.time.hundredths = static_cast<uint8_t>(moment.tv_nsec / 10'000'000);
  return out;
}

DosDateTime dos_now() { return dos_date_time_at(read_wall_clock()); }
DosDate dos_get_date() { return dos_now().date; }
DosTime dos_get_time() { return dos_now().time; }

uint16_t dos_date(int year, int month, int day) {
  // The whole date is clamped, not just the year: June 1975 becomes 1980-01-01.
  if (year < kDosEpochYear) return dos_date(kDosEpochYear, 1, 1);
  if (year > kDosLastYear) return dos_date(kDosLastYear, 12, 31);
  // 2024-03-15 packs as 44 << 9 | 3 << 5 | 15 = 0x586F.
  return static_cast<uint16_t>(((year - kDosEpochYear) << 9) | ((month & 0x0F) << 5) | (day & 0x1F));
}

uint16_t dos_time(int hour, int minute, int second) {
  // Seconds are kept in steps of two: 13:45:31 packs as 0x6DAF and unpacks as 13:45:30.
  return static_cast<uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) | ((second / 2) & 0x1F));
}

DosDate unpack_dos_date(uint16_t packed) {
  DosDate d;
  d.year = static_cast<uint16_t>(kDosEpochYear + (packed >> 9));
  d.month = static_cast<uint8_t>((packed >> 5) & 0x0F);
  d.day = static_cast<uint8_t>(packed & 0x1F);
  // Four bits can hold month 0 or 13..15, which would index outside the weekday table.
  d.weekday = d.month >= 1 && d.month <= 12 ? weekday_of(d.year, d.month, d.day) : 0;
  return d;
}

DosTime unpack_dos_time(uint16_t packed) {
  DosTime t;
  t.hour = static_cast<uint8_t>(packed >> 11);
  t.minute = static_cast<uint8_t>((packed >> 5) & 0x3F);
  t.second = static_cast<uint8_t>((packed & 0x1F) * 2);
  return t;
}

PackedDateTime pack_local_time(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  const int year = local.tm_year + 1900;
  if (year < kDosEpochYear) return {dos_date(kDosEpochYear, 1, 1), dos_time(0, 0, 0)};
  // The time is clamped with the date; 23:59:58 is the last one the two-second steps can hold.
  if (year > kDosLastYear) return {dos_date(kDosLastYear, 12, 31), dos_time(23, 59, 58)};
  return {dos_date(year, local.tm_mon + 1, local.tm_mday), dos_time(local.tm_hour, local.tm_min, local.tm_sec)};
}

time_t unpack_local_time(uint16_t date, uint16_t time) {
  const DosDate d = unpack_dos_date(date);
  const DosTime t = unpack_dos_time(time);
  // The month is tested first because days_in_month indexes by it.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month)) return -1;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return -1;
  std::tm local{};
  local.tm_year = d.year - 1900;
  local.tm_mon = d.month - 1;
  local.tm_mday = d.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  // A negative value makes mktime work out whether summer time applied on that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace quorin::platform
