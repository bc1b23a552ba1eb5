// QUORIN.CNF and the copies of the communications settings: reading and saving the configuration
// record, copying settings between the active, default and spare copies, and handing the active
// line settings to the resident driver.
#pragma once

#include <string>
#include <string_view>

#include "core/config_record.h"

namespace quorin::driver {
class Driver;
}

namespace quorin::core {

inline constexpr const char* kConfigFileName = "QUORIN.CNF";

// What the configuration code needs from the rest of the program, set at start-up.
struct ConfigFileState {
  // HomeDirectory: where every program file is opened, ending in a backslash (or slash). Empty
  // means the current directory. Start-up sets it once it has found it.
  std::string home_directory;
};

ConfigFileState& config_file_state();
void reset_config_file_state();

// HomeDirectory followed by `name`.
std::string home_path(std::string_view name);

// How reading QUORIN.CNF went. Missing: the file could not be opened and the record keeps what it
// held. Short: the file was shorter than the record, and what it held lies over the start of the
// record. Whole: the record is the file's. Both have been told to the user.
enum class ConfigRead { Missing, Short, Whole };

// Reads QUORIN.CNF over the configuration record, its fields made safe.
ConfigRead read_config();
// Asks whether to save; on yes the active settings become the defaults, the record is written
// and the key-help box closes.
void save_config_query();

// Out-of-range indexes become the built-in value of their field, so that no setting read from a
// file can index past a table. `port_fallback` replaces a port outside 0..4.
void sanitise_settings(CommSettings& settings, uint16_t port_fallback);
// Ends every text field with a NUL and checks the colours, the settings and the key-help switch.
void sanitise_config(ConfigRecord& record);

void load_settings(const CommSettings& source);  // into the active settings
void store_settings(CommSettings& destination);  // the active settings out
void load_default_settings();                    // from the record's defaults, then applied
void load_spare_settings();                      // from the spare copy, then applied
void store_spare_settings();

// Port, bit rate, word length, parity and stop bits to the driver, in that order; then what the
// program does once they are set (the settings_applied hook: the printer check, the transfer
// code forgets its saved line settings), and the status line.
void apply_settings();

// Upper-cases the receive path and makes it end in a separator when it is not empty.
void normalise_receive_path();

}  // namespace quorin::core
