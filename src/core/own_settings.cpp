#include "core/own_settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <span>

#include "core/config_file.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"

namespace quorin::core {

namespace {

// A settings file is a few lines; anything larger is not one of ours.
constexpr size_t kMostBytes = 64 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_blind(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(trim(out));
}

bool good_key(std::string_view key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

OwnSetting* find(OwnSettingsState& state, std::string_view key) {
  const std::string wanted = lower(key);
  for (OwnSetting& entry : state.entries) {
    if (entry.key == wanted) return &entry;
  }
  return nullptr;
}

void put(OwnSettingsState& state, std::string_view key, std::string value) {
  if (OwnSetting* entry = find(state, key)) {
    entry->value = std::move(value);
  } else {
    state.entries.push_back({lower(key), std::move(value)});
  }
}

}  // namespace

OwnSettingsState& own_settings_state() {
  static OwnSettingsState state;
  return state;
}

void reset_own_settings_state() { own_settings_state() = OwnSettingsState{}; }

OwnSettingsState parse_own_settings(std::string_view text) {
  OwnSettingsState state;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t equals = line.find('=');
    const std::string_view key = equals == std::string_view::npos ? line : trim(line.substr(0, equals));
    if (equals == std::string_view::npos || !good_key(key)) {
      state.bad_lines.push_back(one_line(line));
      continue;
    }
    put(state, key, one_line(line.substr(equals + 1)));
  }
  return state;
}

std::string format_own_settings(const OwnSettingsState& state) {
  std::string text = "# QUORIN's settings beyond QUORIN.CNF: key = value\n";
  for (const OwnSetting& entry : state.entries) {
    text += entry.key + " = " + entry.value + "\n";
  }
  return text;
}

bool read_own_settings() {
  reset_own_settings_state();
  platform::UniqueFile file(platform::dos_fopen(home_path(kOwnSettingsFileName), "rb"));
  if (file == nullptr) return false;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < kMostBytes) {
    text.append(buffer, got);
  }
  const bool failed = std::ferror(file.get()) != 0;
  file.reset();
  if (failed) return false;
  if (text.size() > kMostBytes) text.resize(kMostBytes);
  own_settings_state() = parse_own_settings(text);
  return true;
}

bool save_own_settings() {
  const std::string text = format_own_settings(own_settings_state());
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return platform::write_file_atomically(home_path(kOwnSettingsFileName), bytes);
}

std::optional<std::string> own_setting(std::string_view key) {
  if (const OwnSetting* entry = find(own_settings_state(), key)) return entry->value;
  return std::nullopt;
}

std::string own_setting_string(std::string_view key, std::string_view fallback) {
  std::optional<std::string> value = own_setting(key);
  return value && !value->empty() ? *value : std::string(fallback);
}

bool own_setting_bool(std::string_view key, bool fallback) {
  const std::optional<std::string> value = own_setting(key);
  if (!value) return fallback;
  for (std::string_view yes : {"on", "yes", "true", "1"}) {
    if (same_blind(*value, yes)) return true;
  }
  for (std::string_view no : {"off", "no", "false", "0"}) {
    if (same_blind(*value, no)) return false;
  }
  return fallback;
}

int64_t own_setting_int(std::string_view key, int64_t fallback, int64_t low, int64_t high) {
  const std::optional<std::string> value = own_setting(key);
  if (!value || value->empty()) return fallback;
  int64_t number = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  const auto [ptr, error] = std::from_chars(first, last, number);
  if (error != std::errc{} || ptr != last || number < low || number > high) return fallback;
  return number;
}

size_t own_setting_choice(std::string_view key, const std::vector<std::string_view>& choices, size_t fallback) {
  const std::optional<std::string> value = own_setting(key);
  if (!value) return fallback;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (same_blind(*value, choices[i])) return i;
  }
  return fallback;
}

void set_own_setting(std::string_view key, std::string_view value) {
  put(own_settings_state(), key, one_line(value));
}

void set_own_setting_bool(std::string_view key, bool value) { set_own_setting(key, value ? "on" : "off"); }

void set_own_setting_int(std::string_view key, int64_t value) { set_own_setting(key, std::to_string(value)); }

}  // namespace quorin::core
