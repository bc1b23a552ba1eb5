// QUORIN.SEC, the file of the users who may call the remote-access host: its records exactly as
// they lie in the file, and the file as a whole held in memory while one operation changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_clock.h"
#include "platform/le16.h"

namespace quorin::security {

using platform::Le16;

inline constexpr const char* kSecurityFileName = "QUORIN.SEC";
inline constexpr uint16_t kSecurityVersion = 310;
inline constexpr unsigned kPrivateMode = 0600;  // the file holds passwords in the clear
inline constexpr size_t kPageUsers = 10;

// A 32-bit little-endian number at any offset.
struct Le32 {
  uint8_t bytes[4] = {0, 0, 0, 0};
  constexpr Le32() = default;
  constexpr Le32(uint32_t v)  // NOLINT: a number field reads as a number
      : bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
              static_cast<uint8_t>(v >> 24)} {}
  constexpr operator uint32_t() const {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
};
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1);

struct SecurityHeader {
  char creator_id[9];
  char created_time[9];  // HH:MM:SS
  char created_date[9];  // MM/DD/YY
  Le16 user_count;
  Le16 version;
  uint8_t reserved;
};
static_assert(sizeof(SecurityHeader) == 32);
static_assert(offsetof(SecurityHeader, created_time) == 9 && offsetof(SecurityHeader, created_date) == 18);
static_assert(offsetof(SecurityHeader, user_count) == 27 && offsetof(SecurityHeader, version) == 29);
static_assert(offsetof(SecurityHeader, reserved) == 31);

struct UserRecord {
  char name[26];
  char user_id[9];
  char password[9];
  char level[2];     // "0", "1" or "2"
  char callback[2];  // "Y" or "N"
  char callback_number[37];
  Le32 total_time;  // seconds
  Le16 total_accesses;
  char last_date[9];
  char last_time[9];
  Le16 missed_attempts;
  char valid[2];  // "Y" or "N"
  uint8_t reserved;
};
static_assert(sizeof(UserRecord) == 114);
static_assert(offsetof(UserRecord, user_id) == 26 && offsetof(UserRecord, password) == 35);
static_assert(offsetof(UserRecord, level) == 44 && offsetof(UserRecord, callback) == 46);
static_assert(offsetof(UserRecord, callback_number) == 48 && offsetof(UserRecord, total_time) == 85);
static_assert(offsetof(UserRecord, total_accesses) == 89 && offsetof(UserRecord, last_date) == 91);
static_assert(offsetof(UserRecord, last_time) == 100 && offsetof(UserRecord, missed_attempts) == 109);
static_assert(offsetof(UserRecord, valid) == 111 && offsetof(UserRecord, reserved) == 113);

inline constexpr size_t kHeaderSize = sizeof(SecurityHeader);
inline constexpr size_t kRecordSize = sizeof(UserRecord);
inline constexpr size_t kPageSize = kPageUsers * kRecordSize;
inline constexpr size_t kNewFileSize = kHeaderSize + kPageSize;
static_assert(kNewFileSize == 1172);
// The most a file can hold: every user its count can name, on whole pages. Anything larger is
// not a security file, and is refused before it is read into memory.
inline constexpr size_t kMaxFileSize = kHeaderSize + kPageSize * (UINT16_MAX / kPageUsers + 1);

constexpr size_t record_offset(size_t index) { return kHeaderSize + kRecordSize * index; }
constexpr size_t page_offset(size_t page) { return kHeaderSize + kPageSize * page; }

// A text field: up to its NUL, or its whole width when it lacks one.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}
// Stores `text` cut to the field's width less its NUL, the rest of the field zero.
template <size_t N>
void set_field(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}
template <size_t N>
bool field_is(const char (&field)[N], std::string_view text) {
  return field_text(field) == text;
}

// MM/DD/YY and HH:MM:SS, two digits each; the year as its last two digits, so the field never
// overflows from 2000 on.
std::string date_text(const platform::DosDate& date);
std::string time_text(const platform::DosTime& time);

// The defaults of a user added at the end of the list, last used `now`.
UserRecord new_user(const platform::DosDateTime& now);
// The header of a file created `now` by `creator`, with one user.
SecurityHeader new_header(std::string_view creator, const platform::DosDateTime& now);

// The file as read: its header and every whole record slot it holds. Bytes after the last whole
// slot are kept as they were.
struct SecurityImage {
  SecurityHeader header{};
  std::vector<UserRecord> slots;
  std::vector<uint8_t> tail;

  // The users: the first user_count records, as far as the file holds them.
  size_t users() const;
  // The slot at `index`, added as zeros (with those before it) when the file does not hold it.
  UserRecord& slot(size_t index);
  std::vector<uint8_t> bytes() const;
};

// nullopt when the bytes are too few for a header.
std::optional<SecurityImage> parse_security_file(const std::vector<uint8_t>& bytes);

}  // namespace quorin::security
