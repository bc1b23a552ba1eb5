// A name a remote caller below level 2 gives SHOW, FILES or a transfer, checked against the
// callers' folder of a small home: the home holds QUORIN.SEC and a private note; the folder holds
// a file, a sub-folder, links out and in, and a hard link to QUORIN.SEC. Afterwards: a name the
// caller may reach has no "..", drive or absolute start and no dot-file, and when it exists it is
// inside the folder and neither QUORIN.SEC nor the note.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/program_files.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "fuzz_support.h"
#include "platform/dos_files.h"
#include "platform/path_guard.h"

namespace {

namespace fs = std::filesystem;
using namespace quorin;

struct Home {
  fs::path home, callers;
  platform::FileIdentity secret{}, note{};
  Home() {
    home = fs::temp_directory_path() / ("quorin-caller-path-fuzz-" + std::to_string(getpid()));
    fs::remove_all(home);
    callers = home / "callers";
    fs::create_directories(callers / "sub");
    std::ofstream(home / "QUORIN.SEC") << "pwd";
    std::ofstream(home / "NOTE.TXT") << "note";
    std::ofstream(callers / "A.TXT") << "a";
    std::ofstream(callers / "sub" / "B.TXT") << "b";
    fs::create_symlink(home / "NOTE.TXT", callers / "out.txt");
    fs::create_symlink(home, callers / "up");
    fs::create_symlink("sub/B.TXT", callers / "in.txt");
    fs::create_hard_link(home / "QUORIN.SEC", callers / "HARD.TXT");
    core::config_file_state().home_directory = home.string() + "/";
    core::program_state().remote_active = true;
    core::program_state().security_level = 1;
    std::string why;
    if (!commands::enter_callers_folder(why)) std::abort();
    secret = *platform::file_identity((home / "QUORIN.SEC").string());
    note = *platform::file_identity((home / "NOTE.TXT").string());
  }
  ~Home() {
    commands::leave_callers_folder();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
};

bool has_dot_file(std::string_view path) {
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != "." && part.front() == '.') return true;
    at = end + 1;
  }
  return false;
}

bool has_part(std::string_view path, std::string_view part) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(at, end - at) == part) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Home world;
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('\0') != std::string::npos) return 0;
  if (!commands::caller_may_reach(name)) return 0;
  FUZZ_CHECK(!has_part(name, "..") && !has_dot_file(name));
  FUZZ_CHECK(name.empty() || (name.front() != '/' && name.front() != '\\'));
  FUZZ_CHECK(name.find(':') == std::string::npos);
  if (name.find_first_of("*?") != std::string::npos) return 0;
  const std::optional<std::string> path = platform::resolve_dos_path(name.empty() ? "." : name);
  if (!path) return 0;
  const std::optional<platform::FileIdentity> identity = platform::file_identity(*path);
  if (!identity) return 0;
  FUZZ_CHECK(!(*identity == world.secret) && !(*identity == world.note));
  const std::optional<std::string> real = platform::real_folder(*path);
  FUZZ_CHECK(real && platform::is_within(*real, commands::current_callers_folder()));
  return 0;
}
