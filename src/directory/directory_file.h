// The phone directory: name.DIR with its 20 entries and name.LGN with one logon sequence per
// entry, both in HomeDirectory, laid out exactly as the files hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/config_record.h"
#include "platform/unique_file.h"
#include "terminal/ansi_keys.h"

namespace quorin::directory {

using platform::Le16;
using core::CommSettings;

inline constexpr size_t kEntryCount = 20;
inline constexpr size_t kNameSize = 21;    // at most 20 characters, no spaces; empty: a free entry
inline constexpr size_t kNumberSize = 37;  // at most 36 characters
inline constexpr uint16_t kDefaultPort = 4;  // "DEFLT.": the entry has no port of its own
inline constexpr uint16_t kPhotoLogonOn = 0xFFFF;

struct DirectoryEntry {
  char name[kNameSize];
  char number[kNumberSize];
  CommSettings settings;
  Le16 photo_logon;  // 0xFFFF: the next call records the logon
  Le16 has_logon;    // non-zero: the entry's .LGN record holds a sequence
};
static_assert(sizeof(DirectoryEntry) == 104);
static_assert(offsetof(DirectoryEntry, number) == 21);
static_assert(offsetof(DirectoryEntry, settings) == 58);
static_assert(offsetof(DirectoryEntry, photo_logon) == 100);
static_assert(offsetof(DirectoryEntry, has_logon) == 102);

inline constexpr size_t kLogonRows = 10;
inline constexpr size_t kRemoteSize = 8;   // at most 7 characters
inline constexpr size_t kLocalSize = 26;   // at most 25 characters
inline constexpr int16_t kNoRows = -1;

struct LogonRecord {
  Le16 last_row;  // signed: the last row in use 0..9, -1 when the sequence is empty
  char remote_message[kLogonRows][kRemoteSize];
  char local_response[kLogonRows][kLocalSize];
};
static_assert(sizeof(LogonRecord) == 342);
static_assert(offsetof(LogonRecord, remote_message) == 2);
static_assert(offsetof(LogonRecord, local_response) == 82);

inline int16_t last_row(const LogonRecord& r) { return static_cast<int16_t>(static_cast<uint16_t>(r.last_row)); }

inline constexpr size_t kDirectoryNameSize = 64;  // at most 63 characters

// The open directory: its entries in memory, the logon buffer and the .LGN file kept open.
struct DirectoryState {
  char name[kDirectoryNameSize] = {};
  char previous_name[kDirectoryNameSize] = {};
  DirectoryEntry entries[kEntryCount] = {};
  LogonRecord logon = {};
  platform::UniqueFile logon_file;
  // The home refuses writing: the .LGN is open for reading only, or a save was refused.
  bool read_only = false;
  int selection = 1;  // 1-based, shared by the picker and the editor
};

DirectoryState& directory_state();
// Closes the .LGN file and empties everything (between tests, and at shut-down).
void reset_directory_state();
void close_logon_file();

// The file name.DIR or name.LGN in HomeDirectory; `extension` replaces any the name carries.
std::string directory_path(const char* name, const char* extension);

// Opens directory `name`, offering to create it when its .DIR is missing: -1, or 0 when none
// could be opened or created. A missing .LGN beside an existing .DIR is created empty.
int open_directory(const char* name);
// Writes a new name.DIR of 20 free entries (the active settings, port "DEFLT.") and an empty
// name.LGN: -1, or 0.
int create_directory(const char* name);
// Rewrites the current .DIR from memory and reopens the .LGN file: -1, or 0 (the user was told,
// and told when it was because the directory is read-only).
int save_directory();

// Logon records of the open .LGN file (index 0..19): -1, or 0.
int read_logon(int index);
int write_logon(int index);
void clear_logon();
// Tells the user that the open directory's .LGN file could not be read or written, or, in a
// read-only home, that the change was not saved.
void show_logon_file_error();

// Makes an entry or logon record read from a file safe to use: NULs at the ends of the texts,
// every index within its table, the row indicator within -1..9.
void sanitise_entry(DirectoryEntry& entry);
void sanitise_logon(LogonRecord& record);

// Copies between the active settings and entry `index`'s own (no apply); a bad index does nothing.
void load_entry_settings(int index);
void store_entry_settings(int index);

// What Backspace sends on a call to entry `index` of the open directory, when the entry has a
// choice of its own. The .DIR format has no bytes for it: QUORIN.INI keeps it under the
// directory's name and the entry's place, "directory.phone.3.backspace = del".
std::string entry_backspace_key(int index);
std::optional<terminal::BackspaceCode> entry_backspace(int index);
// Sets the choice in the settings record (none: as configured); saving is the caller's step.
void set_entry_backspace(int index, std::optional<terminal::BackspaceCode> code);

}  // namespace quorin::directory
