#include "core/config_file.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "core/hooks.h"
#include "core/program_state.h"
#include "core/settings_tables.h"
#include "driver/driver.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"

namespace quorin::core {

namespace {

constexpr const char* kCantOpenConfig = "Configuration File (quorin.cnf).\r\n";
constexpr const char* kReadingError = "\n\rERROR: Reading Configuration File:\n\rquorin.cnf\r\n";
constexpr const char* kSaveQuestion = "\nSave changes to disk ? ";

constexpr uint16_t kPortCount = 5;  // COM1..COM4 and the default port of a directory entry
constexpr uint8_t kMaxColor = 15;

template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}

// One settings word and how many values its table has.
struct IndexField {
  // A member pointer lets one loop check the same field in whichever settings object it is given.
  Le16 CommSettings::*field;
  uint16_t count;
};

// Every settings word that selects a value text; the seconds words are plain numbers.
constexpr IndexField kIndexFields[] = {
    {&CommSettings::bit_rate, 11},   {&CommSettings::parity, 5},      {&CommSettings::word_length, 4},
    {&CommSettings::stop_bits, 2},   {&CommSettings::emulation, 5},   {&CommSettings::in_filter, 2},
    {&CommSettings::dial_type, 3},   {&CommSettings::enter_key, 2},   {&CommSettings::display_cr, 2},
    {&CommSettings::auto_wrap, 2},   {&CommSettings::local_echo, 2},  {&CommSettings::save_file, 2},
    {&CommSettings::printer, 2},     {&CommSettings::show_more, 2},   {&CommSettings::redial, 2},
    {&CommSettings::dial_wait, kWaitIndexCount},  {&CommSettings::wait_cd, kWaitIndexCount},    {&CommSettings::bell, 2},
};

}  // namespace

ConfigFileState& config_file_state() {
  static ConfigFileState state;
  return state;
}

void reset_config_file_state() { config_file_state() = ConfigFileState{}; }

// The name is joined on directly, so a home directory that is not empty must already end in its
// separator.
std::string home_path(std::string_view name) {
  std::string path = config_file_state().home_directory;
  path.append(name);
  return path;
}

void sanitise_settings(CommSettings& settings, uint16_t port_fallback) {
  const CommSettings defaults = default_comm_settings();
  for (const IndexField& f : kIndexFields) {
    // Counts are exclusive limits: parity has 5 values, so 4 stays and 5 falls back to the
    // default.
    if (settings.*f.field >= f.count) settings.*f.field = defaults.*f.field;
  }
  // Index 4, the directory's default port, passes here; sanitise_config narrows the range for the
  // program's own settings.
  if (settings.comm_port >= kPortCount) settings.comm_port = port_fallback;
  // The seconds are kept beside their index as stored; only a value no index gives is replaced,
  // since the dialer multiplies it into a 16-bit deadline.
  constexpr uint16_t kLongestWait = wait_seconds(kWaitIndexCount - 1);
  // This has to follow the loop, which has already brought dial_wait into range as an index for
  // wait_seconds.
  if (settings.dial_wait_seconds > kLongestWait) settings.dial_wait_seconds = wait_seconds(settings.dial_wait);
  if (settings.wait_cd_seconds > kLongestWait) settings.wait_cd_seconds = wait_seconds(settings.wait_cd);
}

void sanitise_config(ConfigRecord& record) {
  for (size_t i = 0; i < kColorCount; ++i) {
    if (record.colors[i] > kMaxColor) record.colors[i] = kDefaultColors[i];
  }
  sanitise_settings(record.default_settings, default_comm_settings().comm_port);
  // "DEFLT." belongs to directory entries: the program's own settings name a real port.
  if (record.default_settings.comm_port >= kChoosablePortCount)
    record.default_settings.comm_port = default_comm_settings().comm_port;
  terminate(record.prompt_string);
  terminate(record.filter_string);
  for (auto& key : record.alt_keys) terminate(key);
  terminate(record.modem_init);
  if (record.key_help > 1) record.key_help = 1;
  terminate(record.receive_path);
}

ConfigRead read_config() {
  const std::string path = home_path(kConfigFileName);
  platform::UniqueFile file(platform::dos_fopen(path, "rb"));
  if (!file) {
    show_cant_open(kCantOpenConfig);
    return ConfigRead::Missing;
  }
  ConfigRecord& record = config();
  // Byte-wise, so that what a short file holds stays in the record.
  const bool whole = std::fread(&record, 1, sizeof record, file.get()) == sizeof record;
  if (!whole) show_message(kReadingError);
  file.reset();
  sanitise_config(record);
  return whole ? ConfigRead::Whole : ConfigRead::Short;
}

void save_config_query() {
  if (ask(kSaveQuestion) != -1) return;
  ConfigRecord& record = config();
  record.default_settings = active_settings();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  if (!platform::write_file_atomically(home_path(kConfigFileName), std::span(bytes, sizeof record))) {
    show_cant_open(kCantOpenConfig);
    return;
  }
  close_key_help();
}

// Copies only; the driver keeps its previous line settings until apply_settings runs.
void load_settings(const CommSettings& source) { active_settings() = source; }

void store_settings(CommSettings& destination) { destination = active_settings(); }

void load_default_settings() {
  load_settings(config().default_settings);
  apply_settings();
}

void load_spare_settings() {
  load_settings(settings_state().spare);
  apply_settings();
}

void store_spare_settings() { store_settings(settings_state().spare); }

void apply_settings() {
  const CommSettings& s = active_settings();
  if (driver::Driver* d = program_state().driver) {
    if (d->select_port(s.comm_port) == 0) {
      const std::string notice = d->notice();
      if (!notice.empty()) show_message(notice.c_str());
    }
    d->set_bit_rate(static_cast<uint8_t>(s.bit_rate));
    d->set_word_length(static_cast<uint8_t>(s.word_length));
    d->set_parity(static_cast<uint8_t>(s.parity));
    d->set_stop_bits(static_cast<uint8_t>(s.stop_bits));
  }
  settings_applied();
  draw_status_line();
}

void normalise_receive_path() {
  char* path = config().receive_path;
  constexpr size_t kSize = sizeof(ConfigRecord::receive_path);
  // Bounds the strlen below even if the field was filled to its last byte.
  path[kSize - 1] = '\0';
  size_t len = std::strlen(path);
  for (size_t i = 0; i < len; ++i) {
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
  }
  if (len == 0 || path[len - 1] == '\\' || path[len - 1] == '/') return;
  // A full field gives up its last character so that the separator fits.
  if (len == kSize - 1) --len;
  // Here len is at most kSize - 2, so the separator and the new NUL both fit in the field.
  path[len] = '\\';
  path[len + 1] = '\0';
}

}  // namespace quorin::core
