#include "core/config_record.h"

#include <cstring>

namespace quorin::core {

CommSettings default_comm_settings() {
  CommSettings s{};
  s.bit_rate = 5;
  s.parity = 4;
  s.word_length = 3;
  s.stop_bits = 0;
  s.comm_port = 0;
  s.emulation = 0;
  s.in_filter = 0;
  s.dial_type = 0;
  s.enter_key = 0;
  s.display_cr = 0;
  s.auto_wrap = 1;
  s.local_echo = 0;
  s.save_file = 0;
  s.printer = 0;
  s.show_more = 0;
  s.redial = 1;
  s.dial_wait = 0;
  s.dial_wait_seconds = 1;
  s.wait_cd = 2;
  // The formula would give 31; the built-in value has always been 30.
  s.wait_cd_seconds = 30;
  s.bell = 1;
  return s;
}

ConfigRecord default_config_record() {
  ConfigRecord r{};
  r.config_version = kConfigVersion;
  std::memcpy(r.colors, kDefaultColors, sizeof(r.colors));
  r.default_settings = default_comm_settings();
  std::strcpy(r.modem_init, "\rATS0=0E1V1Q0X1\r");
  r.key_help = 1;
  return r;
}

namespace {

SettingsState built_in_state() {
  SettingsState s;
  s.config = default_config_record();
  s.active = s.config.default_settings;
  s.spare = s.active;
  return s;
}

}  // namespace

// The program starts from the built-in record: without a QUORIN.CNF it keeps the default modem
// set-up string and the key-help box.
SettingsState& settings_state() {
  static SettingsState state = built_in_state();
  return state;
}

void reset_settings_state() { settings_state() = built_in_state(); }

}  // namespace quorin::core
