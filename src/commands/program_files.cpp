/*
 * Decides whether a path given by a remote caller leads to one of the program's own files, and
 * refuses it if so. Paths are compared after they are resolved, so another spelling or a link does
 * not hide the target. The caller's level is tested first, then the target's folder and name, and
 * last the home folder is searched for an entry that resolves to the same file.
 */
#include "commands/program_files.h"

#include <array>
#include <optional>
#include <string>

#include "commands/console.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "platform/dos_files.h"

namespace quorin::commands {

namespace {

constexpr const char* kAccessDenied = "\r\nAccess Denied!\r\n";

constexpr std::array<std::string_view, 6> kProgramFileNames = {
    "QUORIN.SEC", "QUORIN.CNF", "CALLS.LOG", "QUOHELP.HLP", "WELCOME.MSG", "HELLO.MSG"};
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

std::string_view folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A file directly under the root, such as "/X", has the folder "/"; cutting at the slash would
  // leave an empty text.
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::string home_folder() {
  const std::string& home = core::config_file_state().home_directory;
  return home.empty() ? std::string(".") : home;
}

// An existing program file may be reached under another name: a link to it, or it may itself be
// a link out of the home folder.
bool is_home_program_file(const std::string& real) {
  const std::string home = home_folder();
  std::string pattern = home;
  // back() needs a text that is not empty, which home_folder ensures by giving "." when no home
  // directory is set.
  if (pattern.back() != '/' && pattern.back() != '\\') pattern.push_back('/');
  pattern += "*.*";
  platform::DosSearch search;
  platform::FoundFile found;
  for (bool more = search.first(pattern, platform::kAttrHidden, found); more; more = search.next(found)) {
    // Either the short or the long name may be the one that matches; other entries are skipped
    // before the costlier path lookup.
    if (!is_program_file_name(found.name) && !is_program_file_name(search.long_name())) continue;
    const std::optional<std::string> entry = platform::dos_real_path(core::home_path(search.long_name()));
    if (entry && *entry == real) return true;
  }
  return false;
}

}  // namespace

bool is_program_file_name(std::string_view name) {
  for (const std::string_view own : kProgramFileNames) {
    if (same_text(name, own)) return true;
  }
  // Only the part after the last dot counts: "A.B.DIR" has the extension DIR, while a name without
  // a dot has none.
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
  // This test needs only folder and name, so it also holds for a program file that does not exist
  // yet; the search below needs an existing entry.
  if (home && folder_of(*real) == *home && is_program_file_name(last_component(*real))) return true;
  return is_home_program_file(*real);
}

bool caller_kept_from_program_files() {
  const core::ProgramState& ps = core::program_state();
  return ps.remote_active && ps.security_level < core::kSecurityNoRemoteUser;
}

void show_access_denied() {
  console_puts(core::kChannelLocal | core::kChannelRemote, console_window(), kAccessDenied);
}

bool refused_to_caller(std::string_view dos_path) {
  // The level comes first, so local users and callers of the highest level cause no path lookups
  // and see no message.
  if (!caller_kept_from_program_files() || !names_program_file(dos_path)) return false;
  show_access_denied();
  return true;
}

}  // namespace quorin::commands
