// The DOS file services over Linux paths.
//
// A DOS path uses `\` or `/` between components. Every component that exists is found whatever
// its case (QUORIN.SEC opens quorin.sec; among names that differ only in case an exact match wins,
// else the first in sorted order), and an 8.3 alias shown by a directory search (NAME~1.EXT)
// leads back to its long name. A component that does not exist is used as given, so a new file
// keeps the case the program wrote. "X:" selects the directory named by $QUORIN_DRIVE_X; without
// that variable the drive is not ready and every operation on it fails as for a missing path.
// A path beginning with `\` starts at the root of the current drive (the Linux root when no
// mapped drive holds the current directory); one beginning with `/` is a Linux absolute path,
// so that a directory named the Linux way stays the same wherever the current directory is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_clock.h"

namespace quorin::platform {

inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrDirectory = 0x10;

// What a directory search gives for a match.
struct FoundFile {
  uint8_t attribute = 0;
  uint16_t time = 0;  // DOS packed
  uint16_t date = 0;  // DOS packed
  uint32_t size = 0;
  char name[13] = {};  // the 8.3 name, upper case, NUL-terminated
};
static_assert(sizeof(FoundFile::name) == 13);

// --- paths ---------------------------------------------------------------------------------

// The Linux path a DOS path names; nullopt (errno ENOENT) when it names a drive that is not ready.
std::optional<std::string> resolve_dos_path(std::string_view dos_path);
// The directory behind drive `letter`, or nullopt when no QUORIN_DRIVE_<letter> is set.
std::optional<std::string> dos_drive_root(char letter);
// The real file a DOS path names, links followed and "." and ".." gone; for a name that does not
// exist yet, the real path of its folder and the name. nullopt when the folder does not exist.
std::optional<std::string> dos_real_path(std::string_view dos_path);

// --- files ---------------------------------------------------------------------------------

// fopen with any fopen mode ("rb", "wb", "ab", "r+b", "w+b", "r", "w", ...). Directories are
// refused (EISDIR). Descriptors are close-on-exec, so programs run from here do not inherit them.
FILE* dos_fopen(std::string_view dos_path, const char* mode);

bool dos_exists(std::string_view dos_path);  // a file or directory
bool dos_delete(std::string_view dos_path);  // files only, as DOS 0x41
// Lets only the owner read and write the file (one that holds passwords to other systems).
bool dos_make_private(std::string_view dos_path);

// Writes the whole file anew through a temporary file beside it that is synced and renamed over
// it, so a full disk or a crash never leaves it half written. On failure the old file is intact,
// the temporary is gone and errno tells why. `mode` sets the permissions (0600 for secrets);
// without it an existing file keeps its own and a new one gets the usual 0666 less the umask.
bool write_file_atomically(std::string_view dos_path, std::span<const uint8_t> bytes,
                           std::optional<unsigned> mode = std::nullopt);
// Removes the temporary copies of the file that a writer ended by SIGKILL or a crash of the
// machine left beside it. Only while no write of the file can be under way (its lock held).
void remove_leftover_copies(std::string_view dos_path);

// --- file dates and times (the file's mtime, local time, 2-second steps) -------------------

bool get_file_time(std::string_view dos_path, uint16_t& date, uint16_t& time);
bool set_file_time(std::string_view dos_path, uint16_t date, uint16_t time);
bool get_file_time(int fd, uint16_t& date, uint16_t& time);
bool set_file_time(int fd, uint16_t date, uint16_t time);
// Flushes the stream first; later writes to it would move the time again.
bool get_file_time(FILE* file, uint16_t& date, uint16_t& time);
bool set_file_time(FILE* file, uint16_t date, uint16_t time);

// --- current drive and directory -----------------------------------------------------------

// The current directory as a DOS path that resolves back to it: "X:\SUB\DIR" (X:\ for its root)
// when it lies under a mapped drive (the one with the deepest root), else the Linux absolute
// path itself, e.g. "/home/ann/quorin". It never ends in a separator except at a root.
std::string dos_current_directory();

// --- directory search ----------------------------------------------------------------------

// DOS wildcard match of an 8.3 name ("NAME.EXT" or "NAME") against a pattern: each of the two
// parts is padded to 8 and 3 characters, `*` fills the rest of its part with `?`, and `?` matches
// any one character or the padding, so "*.*" also matches names without a dot. Case-insensitive.
bool dos_wildcard_match(std::string_view pattern, std::string_view name83);

// The 8.3 names a directory shows for its entries, given the long names in sorted order. Names
// that fit 8.3 show as themselves in upper case (a second name that differs only in case gets an
// alias); the others get NAME~N.EXT: up to 6 valid characters of the name, N counting the names
// that would collide in sorted order, up to 3 valid characters of the last extension.
std::vector<std::pair<std::string, std::string>> dos_short_names(const std::vector<std::string>& sorted_long_names);

// One search (find first / find next) with its own state, so two can run at once.
class DosSearch {
 public:
  // `attributes` 0 finds ordinary files (read-only ones too); kAttrDirectory adds directories
  // and kAttrHidden adds hidden (dot) files. "." and ".." are never found.
  bool first(std::string_view pattern, uint8_t attributes, FoundFile& found);
  bool next(FoundFile& found);
  // The Linux name of the last match.
  const std::string& long_name() const { return long_name_; }

 private:
  struct Candidate {
    std::string short_name;
    std::string long_name;
  };
  bool deliver(FoundFile& found);
  std::string directory_;
  std::vector<Candidate> candidates_;
  size_t next_ = 0;
  uint8_t attributes_ = 0;
  std::string long_name_;
};

// The program's own transfer area: one shared search.
bool find_first(std::string_view pattern, uint8_t attributes, FoundFile& found);
bool find_next(FoundFile& found);
void reset_dos_files();

}  // namespace quorin::platform
