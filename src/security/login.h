// What QUORIN's remote host does with QUORIN.SEC: the version check before it takes calls, the
// check of a caller's ID and password, and the caller's statistics when the call ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "security/security_file.h"

namespace quorin::security {

inline constexpr int kSecurityFileOk = 2;
inline constexpr int kSecurityFileMissing = 4;
inline constexpr int kSecurityFileWrongVersion = 16;
inline constexpr uint16_t kMissesBeforeLock = 9;

struct SecurityState {
  SecurityHeader header{};    // as the version check read it
  UserRecord current_user{};  // the caller who logged in last
};

SecurityState& security_state();
void reset_security_state();

// 2 when HomeDirectory holds QUORIN.SEC of version 310, 4 when it cannot be opened, 16 for any
// other version (and for a file too short to hold a header). Keeps the header.
int check_security_file();

// True when the ID and password (cased as typed) belong to a valid user; the user becomes the
// current user and sets the caller's security level. Counts the attempt in the file, and refuses
// when the count cannot be written. An empty ID or password never logs in and the file is not
// read.
bool check_login(std::string_view user_id, std::string_view password);

// Adds the call to the current user's statistics: now as the last date and time, and the seconds
// since `call_started` (seconds since midnight; a call past midnight counts the day's wrap).
void end_login(uint32_t call_started);

// When the call began, for end_login: the moment the carrier rose, or where no carrier rose (a
// direct connection, whose call-log stamp is stale or empty) the moment the call was answered.
uint32_t call_start_seconds(std::optional<uint32_t> carrier_rose, uint32_t answered);

uint32_t seconds_of_day(const platform::DosTime& time);

}  // namespace quorin::security
