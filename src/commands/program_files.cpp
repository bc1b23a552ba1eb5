/*
 * Decides which files a remote caller may name, and moves the program into the callers' folder for
 * the call. Entering that folder records its real path in the shared state, and the path check
 * refuses everything while that record is empty. A path is judged first by its text, then by name
 * against the program's own files, then by where its links lead, and last by file identity. The
 * home folder is made absolute before the current folder changes, because the program's own files
 * are still looked up from it. The free-space check for uploads stands apart from this state.
 */
#include "commands/program_files.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/console.h"
#include "core/config_file.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "platform/path_guard.h"

namespace quorin::commands {

namespace {

constexpr const char* kAccessDenied = "\r\nAccess Denied!\r\n";

constexpr std::array<std::string_view, 7> kProgramFileNames = {
    "QUORIN.SEC", "QUORIN.CNF", "QUORIN.INI", "CALLS.LOG", "QUOHELP.HLP", "WELCOME.MSG", "HELLO.MSG"};
constexpr std::array<std::string_view, 23> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
constexpr const char* kCallersFolderKey = "remote.callers_folder";
constexpr const char* kCallersFolderDefault = "callers";
constexpr const char* kReservePercentKey = "remote.disk_reserve_percent";
constexpr const char* kReserveMbKey = "remote.disk_reserve_mb";
constexpr int64_t kReservePercentDefault = 10;
constexpr int64_t kReserveMbDefault = 100;
// The most megabytes, 2^30, times 2^20 bytes is 2^50, so the product in upload_room_short fits in
// 64 bits.
constexpr int64_t kReserveMbMost = int64_t{1} << 30;
constexpr uint64_t kMegabyte = 1024 * 1024;

// Both members change together: visit holds the way back to the earlier folder, and a non-empty
// folder is what lets caller_may_reach accept anything.
struct ProgramFilesState {
  platform::FolderVisit visit;
  std::string folder;  // the callers' folder while it is the current one
};
ProgramFilesState g_state;
constexpr std::array<std::string_view, 2> kProgramFileExtensions = {"DIR", "LGN"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string_view last_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string_view folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// The result is not empty, which the callers that look at its last character rely on.
std::string home_folder() {
  const std::string& home = core::config_file_state().home_directory;
  return home.empty() ? std::string(".") : home;
}

// An existing program file may be reached under another name: a link to it, or it may itself be
// a link out of the home folder.
bool is_home_program_file(const std::string& real) {
  const std::string home = home_folder();
  std::string pattern = home;
  if (pattern.back() != '/' && pattern.back() != '\\') pattern.push_back('/');
  pattern += "*.*";
  platform::DosSearch search;
  platform::FoundFile found;
  for (bool more = search.first(pattern, platform::kAttrHidden, found); more; more = search.next(found)) {
    // The short DOS name and the long name are both tested, since either may be the one that
    // matches.
    if (!is_program_file_name(found.name) && !is_program_file_name(search.long_name())) continue;
    const std::optional<std::string> entry = platform::dos_real_path(core::home_path(search.long_name()));
    if (entry && *entry == real) return true;
  }
  return false;
}

// The files of the program's own (by name) in the home folder, whatever else they are called.
std::vector<platform::FileIdentity> program_file_identities() {
  // Comparing identities finds a program file under a second hard link, where the real paths
  // differ. The list is built afresh on each call, so files added to the home folder since the
  // last one are included.
  std::vector<platform::FileIdentity> found_files;
  std::string pattern = home_folder();
  if (pattern.back() != '/' && pattern.back() != '\\') pattern.push_back('/');
  pattern += "*.*";
  platform::DosSearch search;
  platform::FoundFile found;
  for (bool more = search.first(pattern, platform::kAttrHidden, found); more; more = search.next(found)) {
    if (!is_program_file_name(found.name) && !is_program_file_name(search.long_name())) continue;
    const std::optional<std::string> path = platform::resolve_dos_path(core::home_path(search.long_name()));
    if (!path) continue;
    if (const auto identity = platform::file_identity(*path)) found_files.push_back(*identity);
  }
  return found_files;
}

// Each part of a caller's path: no "..", no dot-file, no device name.
bool acceptable_parts(std::string_view path) {
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // This one test refuses ".." as well as dot-files; a lone "." has already been passed over.
    if (part.front() == '.') return false;
    // A device name counts whatever extension follows it: "con.txt" has the base "con" and is
    // refused, while "console.txt" passes.
    const std::string_view base = part.substr(0, part.find('.'));
    for (const std::string_view device : kDeviceNames) {
      if (same_text(base, device)) return false;
    }
  }
  return true;
}

std::string operator_home() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::string() : std::string(home);
}

}  // namespace

bool is_program_file_name(std::string_view name) {
  for (const std::string_view own : kProgramFileNames) {
    if (same_text(name, own)) return true;
  }
  // The last dot decides: "joe.lgn" is a program file name by its extension, "joe.lgn.txt" and a
  // plain "lgn" are not.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  for (const std::string_view extension : kProgramFileExtensions) {
    if (same_text(name.substr(dot + 1), extension)) return true;
  }
  return false;
}

bool names_program_file(std::string_view dos_path) {
  const std::optional<std::string> real = platform::dos_real_path(dos_path);
  if (!real) return false;
  const std::optional<std::string> home = platform::dos_real_path(home_folder());
  // The name test covers a path that leads straight into the home folder; the scan that follows
  // covers program files there that are links to somewhere else.
  if (home && folder_of(*real) == *home && is_program_file_name(last_component(*real))) return true;
  return is_home_program_file(*real);
}

bool names_program_file_anywhere(std::string_view dos_path) {
  // A drive colon ends the folder part too, so "a:quorin.cnf" is tested as "quorin.cnf".
  const size_t cut = dos_path.find_last_of("/\\:");
  const std::string_view last = cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1);
  return is_program_file_name(last) || names_program_file(dos_path);
}

bool caller_kept_from_program_files() {
  const core::ProgramState& ps = core::program_state();
  return ps.remote_active && ps.security_level < core::kSecurityNoRemoteUser;
}

void show_access_denied() {
  console_puts(core::kChannelLocal | core::kChannelRemote, console_window(), kAccessDenied);
}

bool caller_may_reach(std::string_view dos_path) {
  // With no callers' folder entered there is nothing to measure the path against, so every path is
  // refused.
  if (g_state.folder.empty()) return false;
  std::string path(dos_path);
  // Backslashes must become slashes first, because the tests below split only at '/'; otherwise
  // "a\..\b" would look like a single part.
  for (char& c : path) c = c == '\\' ? '/' : c;
  if (path.starts_with('/') || path.find(':') != std::string::npos || !acceptable_parts(path)) return false;
  if (names_program_file_anywhere(dos_path)) return false;
  // Links are followed from the last part without a wildcard: a pattern is checked per match.
  std::string walked = path;
  if (walked.find_first_of("*?") != std::string::npos) {
    const size_t slash = walked.rfind('/', walked.find_first_of("*?"));
    walked = slash == std::string::npos ? "." : walked.substr(0, slash);
  }
  const std::optional<std::string> linux_path = platform::resolve_dos_path(walked.empty() ? "." : walked);
  if (!linux_path) return false;
  std::optional<platform::FileIdentity> identity;
  if (platform::place_of(g_state.folder, *linux_path, identity) != platform::PathPlace::Inside) return false;
  if (!identity) return true;
  for (const platform::FileIdentity& own : program_file_identities()) {
    if (own == *identity) return false;
  }
  return true;
}

bool refused_to_caller(std::string_view dos_path) {
  // The order matters: caller_may_reach refuses everything while no folder is entered, so users
  // who are not restricted must be let through before it is asked.
  if (!caller_kept_from_program_files() || caller_may_reach(dos_path)) return false;
  show_access_denied();
  return true;
}

bool upload_room_short(std::FILE* file) {
  if (!core::program_state().remote_active || file == nullptr) return false;
  const std::optional<platform::SpaceFigures> space = platform::space_of(fileno(file));
  // A file system that gives no figures is not taken to be full.
  if (!space) return false;
  const auto percent = static_cast<uint64_t>(core::own_setting_int(kReservePercentKey, kReservePercentDefault, 0, 100));
  const auto megabytes = static_cast<uint64_t>(core::own_setting_int(kReserveMbKey, kReserveMbDefault, 0, kReserveMbMost));
  // The smaller figure wins: with the defaults, a 500 MB disk keeps 50 MB free and a 200 GB disk
  // keeps 100 MB. Dividing before multiplying keeps the product from exceeding the total, and
  // setting either value to 0 turns the reserve off.
  const uint64_t reserve = std::min(space->total / 100 * percent, megabytes * kMegabyte);
  return space->free < reserve;
}

std::optional<std::string> callers_folder(std::string& why) {
  const std::string setting = core::own_setting_string(kCallersFolderKey, kCallersFolderDefault);
  const std::optional<std::string> home = platform::real_folder(platform::resolve_dos_path(home_folder()).value_or("."));
  if (!home) {
    why = "the home folder cannot be found";
    return std::nullopt;
  }
  // A setting that begins with a slash is used as it is; others are taken from the real home, so
  // "callers" under /opt/q becomes /opt/q/callers.
  const std::string wanted = setting.starts_with('/') ? setting : *home + "/" + setting;
  if (!platform::make_private_folder(wanted)) {
    why = wanted + " cannot be made";
    return std::nullopt;
  }
  // The folder is made before its real path is taken, and the tests use that real path, so a link
  // to the home folder is caught as well. A folder inside the home is allowed; one that is the
  // home or contains it is not.
  const std::optional<std::string> real = platform::real_folder(wanted);
  const std::optional<std::string> own_home = platform::real_folder(operator_home());
  if (!real || platform::is_within(*home, *real) || (own_home && platform::is_within(*own_home, *real))) {
    why = wanted + " is, or holds, QUORIN's home or the operator's";
    return std::nullopt;
  }
  return real;
}

bool enter_callers_folder(std::string& why) {
  // An earlier visit is undone first, so that a relative home or setting is resolved from the
  // original current folder.
  leave_callers_folder();
  const std::optional<std::string> folder = callers_folder(why);
  if (!folder) return false;
  // The program's own files are found from the home, which must not move with the current folder.
  std::string& home = core::config_file_state().home_directory;
  const bool relative = !home.empty() && home.front() != '/' && home.front() != '\\' && !(home.size() > 1 && home[1] == ':');
  if (relative) {
    // A relative home such as "data" is replaced by its real path with a slash at the end.
    // leave_callers_folder does not change it back.
    if (const auto real = platform::real_folder(platform::resolve_dos_path(home).value_or(home))) home = *real + "/";
  }
  if (!g_state.visit.enter(*folder)) {
    why = *folder + " cannot be entered";
    return false;
  }
  // The folder is recorded after the move has succeeded; after a failure it stays empty and
  // caller_may_reach goes on refusing.
  g_state.folder = *folder;
  return true;
}

void leave_callers_folder() {
  // This also runs with no visit under way, at each entry and on reset, so restore must accept
  // that.
  g_state.visit.restore();
  g_state.folder.clear();
}

const std::string& current_callers_folder() { return g_state.folder; }

void reset_program_files() { leave_callers_folder(); }

}  // namespace quorin::commands
