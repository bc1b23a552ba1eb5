#include "security/login.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/config_file.h"
#include "core/program_state.h"
#include "security/security_store.h"

namespace quorin::security {

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint8_t kLevelLeast = 0;
constexpr uint8_t kLevelMost = 2;

SecurityState g_state;

// As the login dialogue gives them: capitals, at most the 8 characters the fields hold.
std::string typed(std::string_view text) {
  std::string out(text.substr(0, sizeof(UserRecord::user_id) - 1));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// An empty field is level 0; so is anything but 0, 1 or 2, which would otherwise rank above the
// highest level.
uint8_t level_of(const UserRecord& user) {
  const char digit = user.level[0];
  if (digit < '0' || digit > '0' + kLevelMost) return kLevelLeast;
  return static_cast<uint8_t>(digit - '0');
}

// The sum is made in 64 bits, so the test sees the true total: a 16-bit count at 65535 plus 1
// stays at 65535 and does not wrap to 0.
template <typename T>
T add_saturating(T value, uint32_t amount, T limit) {
  const uint64_t sum = static_cast<uint64_t>(value) + amount;
  return sum > limit ? limit : static_cast<T>(sum);
}

// The index of the first user with `user_id`, among the users the file holds.
std::optional<size_t> find_user(const SecurityImage& image, size_t count, const std::string& user_id) {
  // Stops at the user count, since slots beyond it may be the unfilled rest of a page.
  for (size_t i = 0; i < count; ++i) {
    if (field_is(image.slots[i].user_id, user_id)) return i;
  }
  return std::nullopt;
}

std::string security_path() { return core::home_path(kSecurityFileName); }

}  // namespace

SecurityState& security_state() { return g_state; }

void reset_security_state() { g_state = SecurityState{}; }

int check_security_file() {
  SecurityStore store;
  const OpenStatus status = store.open(security_path());
  if (status == OpenStatus::NoHeader) return kSecurityFileWrongVersion;
  if (status != OpenStatus::Ok) return kSecurityFileMissing;
  g_state.header = store.image.header;
  return store.image.header.version == kSecurityVersion ? kSecurityFileOk : kSecurityFileWrongVersion;
}

bool check_login(std::string_view user_id, std::string_view password) {
  UserRecord& current = g_state.current_user;
  set_field(current.user_id, "");
  set_field(current.password, "");
  set_field(current.level, "");
  if (user_id.empty() || password.empty()) return false;
  const std::string id = typed(user_id);
  const std::string word = typed(password);

  SecurityStore store;
  if (store.open(security_path()) != OpenStatus::Ok) return false;
  SecurityImage& image = store.image;
  const auto index = find_user(image, image.users(), id);
  if (!index) return false;
  UserRecord& user = image.slots[*index];
  const bool accepted = field_is(user.password, word) && field_is(user.valid, "Y");
  if (accepted) {
    user.total_accesses = add_saturating<uint16_t>(user.total_accesses, 1, UINT16_MAX);
    user.missed_attempts = 0;
  } else {
    user.missed_attempts = add_saturating<uint16_t>(user.missed_attempts, 1, UINT16_MAX);
    if (user.missed_attempts >= kMissesBeforeLock) set_field(user.valid, "N");
  }
  // A login that cannot be counted is refused even with the right password: misses that were not
  // written (a full disk) would otherwise let a caller guess on past the lock-out.
  if (!store.write() || !accepted) return false;
  current = user;
  core::program_state().security_level = level_of(user);
  return true;
}

// Call it once for a login: current_user is not cleared here, so a second call would add the time
// again. The user is looked up by ID because a delete may have moved the record.
void end_login(uint32_t call_started) {
  const std::string id = field_text(g_state.current_user.user_id);
  if (id.empty()) return;
  SecurityStore store;
  if (store.open(security_path()) != OpenStatus::Ok) return;
  SecurityImage& image = store.image;
  // The file as it is now: it may have been replaced since the host started.
  const auto index = find_user(image, image.users(), id);
  if (!index) return;
  UserRecord& user = image.slots[*index];
  const platform::DosDateTime now = platform::dos_now();
  set_field(user.last_date, date_text(now.date));
  set_field(user.last_time, time_text(now.time));
  const uint32_t ended = seconds_of_day(now.time);
  call_started %= kSecondsPerDay;
  // From 86390 to 10 the length is 10 + 86400 - 86390 = 20 seconds. The modulo above keeps the
  // start within one day, so neither branch can fall below zero; whole days in a longer call are
  // not counted.
  const uint32_t length = ended >= call_started ? ended - call_started : ended + kSecondsPerDay - call_started;
  user.total_time = add_saturating<uint32_t>(user.total_time, length, UINT32_MAX);
  store.write();
}

// Tests whether a time is present, not its value, so a carrier that rose at midnight, second 0,
// still counts.
uint32_t call_start_seconds(std::optional<uint32_t> carrier_rose, uint32_t answered) {
  return carrier_rose ? *carrier_rose : answered;
}

uint32_t seconds_of_day(const platform::DosTime& time) {
  return static_cast<uint32_t>(time.hour) * 3600 + static_cast<uint32_t>(time.minute) * 60 + time.second;
}

}  // namespace quorin::security
