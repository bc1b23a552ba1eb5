#include "directory/directory_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>

#include "core/config_file.h"
#include "core/hooks.h"
#include "core/own_settings.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"

namespace quorin::directory {

namespace {

constexpr const char* kNotFoundQuestion = "'%s.DIR' not found!\n\nCreate it?";
constexpr const char* kDirectoryWhat = "Telephone Directory";
constexpr const char* kLogonWhat = "Autologon File: %s\n";
constexpr const char* kReadingError = "\n\rERROR: Reading Telephone Directory:\n\r%s\r\n";
constexpr const char* kReadOnly = "\nERROR: Directory is read-only,\nchanges not saved:\n";

// The logon file holds passwords to other systems: only its owner may read it.
constexpr unsigned kLogonFileMode = 0600;

constexpr size_t kDirectoryBytes = kEntryCount * sizeof(DirectoryEntry);

std::string logon_what(const std::string& path) {
  std::string what(kLogonWhat);
  what.replace(what.find("%s"), 2, path);
  return what;
}

void cant_open_logon(const std::string& path) { core::show_cant_open(logon_what(path).c_str()); }

void show_read_only(const std::string& what) { core::ask((kReadOnly + what).c_str()); }

// A write refused by the folder or the file system rather than one that failed.
bool refused_as_read_only(int error) { return error == EACCES || error == EPERM || error == EROFS; }

template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}

template <typename T>
std::span<const uint8_t> bytes_of(const T& object) {
  return {reinterpret_cast<const uint8_t*>(&object), sizeof object};
}

bool valid_index(int index) { return index >= 0 && static_cast<size_t>(index) < kEntryCount; }

DirectoryEntry free_entry() {
  DirectoryEntry e{};
  e.settings = core::active_settings();
  e.settings.comm_port = kDefaultPort;
  return e;
}

LogonRecord empty_logon() {
  LogonRecord r{};
  r.last_row = static_cast<uint16_t>(kNoRows);
  return r;
}

// Opens the .LGN file of directory `name` for reading and updating, creating an empty one when
// it is missing, so that a directory whose logon file was lost still opens. One that may only be
// read (a read-only home) is opened for reading, and the directory is marked read-only.
bool open_logon_file(const char* name) {
  const std::string path = directory_path(name, "LGN");
  if (!platform::dos_exists(path)) {
    LogonRecord records[kEntryCount];
    for (auto& r : records) r = empty_logon();
    if (!platform::write_file_atomically(path, bytes_of(records), kLogonFileMode)) {
      cant_open_logon(path);
      return false;
    }
  }
  DirectoryState& s = directory_state();
  s.read_only = false;
  platform::UniqueFile file(platform::dos_fopen(path, "r+b"));
  if (!file && refused_as_read_only(errno)) {
    file.reset(platform::dos_fopen(path, "rb"));
    s.read_only = file != nullptr;
  }
  if (!file) {
    cant_open_logon(path);
    return false;
  }
  if (!s.read_only) platform::dos_make_private(path);
  s.logon_file = std::move(file);
  return true;
}

// Whether the .DIR file already holds exactly these entries.
bool file_holds(const std::string& path, const DirectoryEntry (&entries)[kEntryCount]) {
  const platform::UniqueFile file(platform::dos_fopen(path, "rb"));
  if (!file) return false;
  uint8_t on_disk[kDirectoryBytes + 1];  // one more, to see a file that is too long
  return std::fread(on_disk, 1, sizeof on_disk, file.get()) == kDirectoryBytes &&
         std::memcmp(on_disk, entries, kDirectoryBytes) == 0;
}

// A short .LGN is filled out to `offset` with empty records, as a new directory holds them, so that
// the records between read as empty sequences rather than as zeros.
bool pad_logon_file(FILE* file, long offset) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file);
  if (size < 0) return false;
  const LogonRecord empty = empty_logon();
  const auto* pattern = reinterpret_cast<const uint8_t*>(&empty);
  for (long at = size; at < offset; ++at) {
    if (std::fputc(pattern[static_cast<size_t>(at) % sizeof empty], file) == EOF) return false;
  }
  return true;
}

void copy_name(char (&dst)[kDirectoryNameSize], const char* src) {
  const size_t len = strnlen(src, kDirectoryNameSize - 1);
  std::memcpy(dst, src, len);
  dst[len] = '\0';
}

}  // namespace

DirectoryState& directory_state() {
  static DirectoryState state;
  return state;
}

void close_logon_file() { directory_state().logon_file.reset(); }

void reset_directory_state() {
  close_logon_file();
  directory_state() = DirectoryState{};
}

std::string directory_path(const char* name, const char* extension) {
  std::string base(name);
  const size_t dot = base.rfind('.');
  const size_t separator = base.find_last_of("\\/:");
  if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) base.resize(dot);
  base += '.';
  base += extension;
  return core::home_path(base);
}

void sanitise_entry(DirectoryEntry& entry) {
  terminate(entry.name);
  terminate(entry.number);
  core::sanitise_settings(entry.settings, kDefaultPort);
}

void sanitise_logon(LogonRecord& record) {
  const int16_t row = last_row(record);
  if (row < kNoRows || row >= static_cast<int16_t>(kLogonRows)) record.last_row = static_cast<uint16_t>(kNoRows);
  for (auto& m : record.remote_message) terminate(m);
  for (auto& r : record.local_response) terminate(r);
}

int create_directory(const char* name) {
  DirectoryEntry entries[kEntryCount];
  for (auto& e : entries) e = free_entry();
  const std::string dir_path = directory_path(name, "DIR");
  if (!platform::write_file_atomically(dir_path, bytes_of(entries))) {
    core::show_cant_open(kDirectoryWhat);
    return 0;
  }
  clear_logon();
  LogonRecord records[kEntryCount];
  for (auto& r : records) r = directory_state().logon;
  const std::string lgn_path = directory_path(name, "LGN");
  if (!platform::write_file_atomically(lgn_path, bytes_of(records), kLogonFileMode)) {
    cant_open_logon(lgn_path);
    // Half a directory would later open with a logon file nobody asked for.
    platform::dos_delete(dir_path);
    return 0;
  }
  return -1;
}

int open_directory(const char* requested) {
  close_logon_file();
  char name[kDirectoryNameSize];
  copy_name(name, requested);

  const std::string dir_path = directory_path(name, "DIR");
  if (!platform::dos_exists(dir_path)) {
    std::string question(kNotFoundQuestion);
    question.replace(question.find("%s"), 2, name);
    if (core::ask(question.c_str()) != -1) return 0;
    if (create_directory(name) == 0) return 0;
  }

  platform::UniqueFile file(platform::dos_fopen(dir_path, "rb"));
  if (!file) {
    core::show_cant_open(kDirectoryWhat);
    return 0;
  }
  // A short file leaves free entries after what it held.
  DirectoryEntry entries[kEntryCount];
  for (auto& e : entries) e = free_entry();
  const size_t got = std::fread(entries, 1, kDirectoryBytes, file.get());
  file.reset();
  for (auto& e : entries) sanitise_entry(e);
  if (got != kDirectoryBytes) {
    std::string text(kReadingError);
    text.replace(text.find("%s"), 2, dir_path);
    core::show_message(text.c_str());
  }

  if (!open_logon_file(name)) return 0;
  DirectoryState& s = directory_state();
  std::memcpy(s.entries, entries, sizeof entries);
  copy_name(s.name, name);
  return -1;
}

int save_directory() {
  DirectoryState& s = directory_state();
  if (s.name[0] == '\0') return 0;
  close_logon_file();
  const std::string path = directory_path(s.name, "DIR");
  // Entries the file already holds are not written again, so that a read-only home can still
  // switch to another directory.
  const bool written = file_holds(path, s.entries) || platform::write_file_atomically(path, bytes_of(s.entries));
  const bool refused = !written && refused_as_read_only(errno);
  if (refused) {
    show_read_only(kDirectoryWhat);
  } else if (!written) {
    core::show_cant_open(kDirectoryWhat);
  }
  // Reopened even when the .DIR could not be written: the directory stays in use.
  const bool reopened = open_logon_file(s.name);
  if (refused) s.read_only = true;
  if (!reopened) return 0;
  return written ? -1 : 0;
}

void clear_logon() { directory_state().logon = empty_logon(); }

void show_logon_file_error() {
  const std::string path = directory_path(directory_state().name, "LGN");
  if (directory_state().read_only) {
    show_read_only(logon_what(path));
  } else {
    cant_open_logon(path);
  }
}

int read_logon(int index) {
  DirectoryState& s = directory_state();
  if (!valid_index(index)) return 0;
  if (s.entries[index].has_logon == 0) {
    clear_logon();
    return -1;
  }
  const long offset = static_cast<long>(index) * static_cast<long>(sizeof(LogonRecord));
  FILE* const file = s.logon_file.get();
  if (!file || std::fseek(file, offset, SEEK_SET) != 0 || std::ftell(file) != offset ||
      std::fread(&s.logon, sizeof s.logon, 1, file) != 1) {
    clear_logon();
    return 0;
  }
  sanitise_logon(s.logon);
  return -1;
}

int write_logon(int index) {
  DirectoryState& s = directory_state();
  if (!valid_index(index) || !s.logon_file) return 0;
  const long offset = static_cast<long>(index) * static_cast<long>(sizeof(LogonRecord));
  FILE* const file = s.logon_file.get();
  if (!pad_logon_file(file, offset)) return 0;
  if (std::fseek(file, offset, SEEK_SET) != 0 || std::fwrite(&s.logon, sizeof s.logon, 1, file) != 1 ||
      std::fflush(file) != 0)
    return 0;
  s.entries[index].has_logon = 0xFFFF;
  return -1;
}

std::string entry_backspace_key(int index) {
  std::string key = "directory.";
  // Key characters only: a directory name may hold others.
  for (const char* p = directory_state().name; *p != '\0'; ++p) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    key.push_back((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ? c : '_');
  }
  return key + "." + std::to_string(index + 1) + ".backspace";
}

std::optional<terminal::BackspaceCode> entry_backspace(int index) {
  if (!valid_index(index)) return std::nullopt;
  const std::optional<std::string> text = core::own_setting(entry_backspace_key(index));
  return text ? terminal::backspace_from_text(*text) : std::nullopt;
}

void set_entry_backspace(int index, std::optional<terminal::BackspaceCode> code) {
  if (!valid_index(index)) return;
  core::set_own_setting(entry_backspace_key(index), code ? terminal::backspace_text(*code) : "configured");
}

void load_entry_settings(int index) {
  if (valid_index(index)) core::load_settings(directory_state().entries[index].settings);
}

void store_entry_settings(int index) {
  if (valid_index(index)) core::store_settings(directory_state().entries[index].settings);
}

}  // namespace quorin::directory
