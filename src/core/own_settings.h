// QUORIN.INI: the settings QUORIN.CNF has no bytes for (the callers' folder, the character set,
// what Backspace sends, capture time stamps ...), kept in a text file of the program's own beside
// QUORIN.CNF so that file stays byte for byte what it was.
//
// The file is lines of `key = value`; `#` or `;` starts a comment line; keys are case-blind and
// belong to the subsystem that reads them (`remote.callers_folder`, `terminal.charset`). A key the
// program does not know is kept as it is and written back, so an older program keeps a newer
// one's settings. A value that does not read as its type counts as missing: the caller's default
// holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::core {

inline constexpr const char* kOwnSettingsFileName = "QUORIN.INI";

struct OwnSetting {
  std::string key;  // lower case
  std::string value;
};

struct OwnSettingsState {
  std::vector<OwnSetting> entries;  // in file order, one per key
  // Lines that did not read as `key = value` (reported once at start-up, dropped on save).
  std::vector<std::string> bad_lines;
};

OwnSettingsState& own_settings_state();
void reset_own_settings_state();

// Reads the text of a settings file: the entries (a later line for a key replaces an earlier)
// and the lines that were not settings. Outside bytes: any bytes are safe.
OwnSettingsState parse_own_settings(std::string_view text);
// The file's text for the entries, one `key = value` line each.
std::string format_own_settings(const OwnSettingsState& state);

// Reads QUORIN.INI from the home folder into the record: false when there is none (the record is
// then empty and every setting its default) or it cannot be read.
bool read_own_settings();
// Writes the record to QUORIN.INI in the home folder, whole and at once; false with errno set.
bool save_own_settings();

std::optional<std::string> own_setting(std::string_view key);
std::string own_setting_string(std::string_view key, std::string_view fallback);
// "on", "yes", "true", "1" / "off", "no", "false", "0", any case.
bool own_setting_bool(std::string_view key, bool fallback);
// A decimal number within [low, high]; anything else gives the fallback.
int64_t own_setting_int(std::string_view key, int64_t fallback, int64_t low, int64_t high);
// One of `choices` (case-blind): its index, else the fallback.
size_t own_setting_choice(std::string_view key, const std::vector<std::string_view>& choices, size_t fallback);

// Sets a value in the record (saving is the caller's step). A value is one line: line breaks and
// other control characters become spaces.
void set_own_setting(std::string_view key, std::string_view value);
void set_own_setting_bool(std::string_view key, bool value);
void set_own_setting_int(std::string_view key, int64_t value);

}  // namespace quorin::core
