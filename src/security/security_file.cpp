/*
 * Turns the bytes of the user file into a header, whole record slots and a leftover tail, and back
 * again, and builds new records with their date and time texts. As long as no slot is added, the
 * tail is written back after the slots, so unchanged data gives the same bytes.
 */
#include "security/security_file.h"

#include <cstdio>
#include <cstring>

namespace quorin::security {

namespace {

std::string two_digits(int a, int b, int c, char separator) {
  char text[12];
  // The remainders hold the numbers to two digits, so the 8 characters and their NUL just fill a
  // 9-byte field.
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a % 100, separator, b % 100, separator, c % 100);
  return text;
}

}  // namespace

std::string date_text(const platform::DosDate& date) { return two_digits(date.month, date.day, date.year % 100, '/'); }

std::string time_text(const platform::DosTime& time) { return two_digits(time.hour, time.minute, time.second, ':'); }

// ID and password stay empty, so the editor's save() refuses the record until both are typed.
UserRecord new_user(const platform::DosDateTime& now) {
  UserRecord user{};
  set_field(user.level, "0");
  set_field(user.callback, "N");
  set_field(user.valid, "Y");
  set_field(user.last_date, date_text(now.date));
  set_field(user.last_time, time_text(now.time));
  return user;
}

SecurityHeader new_header(std::string_view creator, const platform::DosDateTime& now) {
  SecurityHeader header{};
  set_field(header.creator_id, creator);
  set_field(header.created_time, time_text(now.time));
  set_field(header.created_date, date_text(now.date));
  header.user_count = 1;
  header.version = kSecurityVersion;
  return header;
}

size_t SecurityImage::users() const {
  const size_t count = header.user_count;
  return count < slots.size() ? count : slots.size();
}

// Growing may move the slots, so a reference from an earlier call must not be used afterwards. The
// header's user_count is left to the caller.
UserRecord& SecurityImage::slot(size_t index) {
  if (index >= slots.size()) {
    slots.resize(index + 1, UserRecord{});
    tail.clear();  // a partial record after the last slot is now covered by whole ones
  }
  return slots[index];
}

std::vector<uint8_t> SecurityImage::bytes() const {
  std::vector<uint8_t> out(kHeaderSize + kRecordSize * slots.size() + tail.size());
  std::memcpy(out.data(), &header, kHeaderSize);
  if (!slots.empty()) std::memcpy(out.data() + kHeaderSize, slots.data(), kRecordSize * slots.size());
  if (!tail.empty()) std::memcpy(out.data() + kHeaderSize + kRecordSize * slots.size(), tail.data(), tail.size());
  return out;
}

std::optional<SecurityImage> parse_security_file(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  SecurityImage image;
  std::memcpy(&image.header, bytes.data(), kHeaderSize);
  // Counts whole records: 1200 bytes give (1200 - 32) / 114 = 10 slots and a tail of 28 bytes.
  const size_t count = (bytes.size() - kHeaderSize) / kRecordSize;
  image.slots.resize(count);
  if (count > 0) std::memcpy(image.slots.data(), bytes.data() + kHeaderSize, count * kRecordSize);
  image.tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + count * kRecordSize), bytes.end());
  return image;
}

}  // namespace quorin::security
