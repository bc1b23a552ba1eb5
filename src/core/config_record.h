// The communications settings and the configuration record, laid out exactly as QUORIN.CNF
// and the phone-directory entries store them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/le16.h"

namespace quorin::core {

using platform::Le16;

struct CommSettings {
  Le16 bit_rate;           // 0..10: 110 .. 38400
  Le16 parity;             // 0 mark, 1 space, 2 even, 3 odd, 4 none
  Le16 word_length;        // 0..3: 5..8 bits
  Le16 stop_bits;          // 0 one, 1 two
  Le16 comm_port;          // 0..3 COM1..COM4, 4 the default port (directory entries only)
  Le16 emulation;          // 0 ASCII, 1 Ctrl, 2 VT100, 3 VT52, 4 ANSI
  Le16 in_filter;          // 0 off, 1 on
  Le16 dial_type;          // 0 pulse, 1 tone, 2 hunt
  Le16 enter_key;          // what ENTER sends: 0 CR, 1 CR/LF
  Le16 display_cr;         // how a received CR shows: 0 CR, 1 CR/LF
  Le16 auto_wrap;          // 0 off, 1 on
  Le16 local_echo;         // 0 off, 1 on
  Le16 save_file;          // capture to TERMDATA.SAV: 0 off, 1 on
  Le16 printer;            // printer echo: 0 off, 1 on
  Le16 show_more;          // the settings menu shows all items (1) or the first six (0)
  Le16 redial;             // 0 no, 1 yes
  Le16 dial_wait;          // index 0..16 into the wait table
  Le16 dial_wait_seconds;  // 15 x dial_wait + 1, recomputed only when the index is changed
  Le16 wait_cd;            // index 0..16 into the wait table
  Le16 wait_cd_seconds;
  Le16 bell;               // 0 off, 1 on
};
static_assert(sizeof(CommSettings) == 42);
static_assert(offsetof(CommSettings, comm_port) == 8);
static_assert(offsetof(CommSettings, bell) == 40);

inline constexpr uint16_t kConfigVersion = 310;
inline constexpr size_t kColorCount = 9;
inline constexpr size_t kAltKeyCount = 10;
inline constexpr size_t kAltKeySize = 33;

struct ConfigRecord {
  Le16 config_version;                      // format stamp, not checked when read
  uint8_t video_mode;                       // BIOS video mode seen at the last start (7 = monochrome)
  uint8_t colors[kColorCount];              // c0..c8, each 0..15
  CommSettings default_settings;
  char prompt_string[21];                   // awaited by the paced ASCII send
  char filter_string[80];                   // characters the input filter removes
  char alt_keys[kAltKeyCount][kAltKeySize]; // ALT-1 .. ALT-9, ALT-0, caret notation
  uint8_t reserved[2];                      // cleared at every start
  char modem_init[41];                      // modem set-up string, caret notation
  Le16 key_help;                            // 1: the key-help box shows while a menu is open
  char receive_path[41];                    // upper case, ends in a backslash when not empty
};
static_assert(sizeof(ConfigRecord) == 571);
static_assert(offsetof(ConfigRecord, video_mode) == 2);
static_assert(offsetof(ConfigRecord, colors) == 3);
static_assert(offsetof(ConfigRecord, default_settings) == 12);
static_assert(offsetof(ConfigRecord, prompt_string) == 54);
static_assert(offsetof(ConfigRecord, filter_string) == 75);
static_assert(offsetof(ConfigRecord, alt_keys) == 155);
static_assert(offsetof(ConfigRecord, reserved) == 485);
static_assert(offsetof(ConfigRecord, modem_init) == 487);
static_assert(offsetof(ConfigRecord, key_help) == 528);
static_assert(offsetof(ConfigRecord, receive_path) == 530);

// The built-in settings.
CommSettings default_comm_settings();
// The nine colours a new configuration starts with (and a change of video mode reloads).
inline constexpr uint8_t kDefaultColors[kColorCount] = {15, 0, 7, 0, 7, 7, 0, 0, 7};
// The built-in record: version stamp, default colours and settings, the default modem set-up
// string, key help on, everything else empty.
ConfigRecord default_config_record();

// The copies of the settings and the configuration, one of each for the whole program.
struct SettingsState {
  CommSettings active{};
  CommSettings spare{};
  ConfigRecord config{};
  bool changed = false;  // the settings menu changed something
};

SettingsState& settings_state();
// Back to the built-in record and settings (at start-up, and between tests).
void reset_settings_state();

inline CommSettings& active_settings() { return settings_state().active; }
inline ConfigRecord& config() { return settings_state().config; }

}  // namespace quorin::core
