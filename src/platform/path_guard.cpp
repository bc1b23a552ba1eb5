/*
 * Resolves paths against one folder, creates owner-only folders and moves the process's current
 * folder for a while, all through plain POSIX calls that report failure by return value. place_of
 * walks a path part by part and relies on real_folder and is_within to judge where links lead.
 * Relative paths depend on the current folder, which FolderVisit changes for the whole process.
 */
#include "platform/path_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace quorin::platform {

// stat follows links, so a symbolic link and its target give the same identity.
std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<std::string> real_folder(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return std::nullopt;
  return std::string(real);
}

// The character after the prefix must be a slash, or "/a/bc" would pass as lying in "/a/b". The
// root is a case of its own because it already ends in that slash.
bool is_within(std::string_view inner, std::string_view outer) {
  if (outer == "/") return true;
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

PathPlace place_of(const std::string& folder, const std::string& path, std::optional<FileIdentity>& identity) {
  identity.reset();
  // A relative "a/b" is walked as "./a", then "./a/b"; an absolute path starts empty and gains its
  // slash with the first part.
  std::string walked = path.starts_with('/') ? "" : ".";
  size_t at = 0;
  struct stat st{};
  bool exists = true;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    walked += "/";
    walked += part;
    if (lstat(walked.c_str(), &st) != 0) {
      exists = false;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      const std::optional<std::string> real = real_folder(walked);
      if (!real || !is_within(*real, folder)) return PathPlace::Leaves;
      // lstat described the link itself; st must describe the target, since the identity and the
      // kind of file are taken from it below.
      if (stat(walked.c_str(), &st) != 0) return PathPlace::Leaves;
    }
  }
  // The folder the walk started in must itself be the folder or inside it.
  const size_t slash = walked.rfind('/');
  // For a missing last part the folder above it is judged: "./a/new" gives "./a", and "/new" keeps
  // its single slash.
  const std::optional<std::string> parent = real_folder(exists ? walked : walked.substr(0, slash == 0 ? 1 : slash));
  if (parent && !is_within(*parent, folder)) return PathPlace::Leaves;
  if (!exists) return PathPlace::Inside;
  identity = FileIdentity{st.st_dev, st.st_ino};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return PathPlace::Special;
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return PathPlace::HardLink;
  return PathPlace::Inside;
}

bool make_private_folder(const std::string& path) {
  std::string made;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    made = path.substr(0, end);
    at = end + 1;
    if (made.empty()) continue;
    // A part that already exists is accepted here, whatever it is; the stat after the loop settles
    // whether the last one is a folder.
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // Mode 0755 has group and other bits (055), so it is narrowed to 0700. Parents that already
  // existed keep their modes.
  return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

// The casts come before the multiplication, so the byte counts are computed in 64 bits.
std::optional<SpaceFigures> space_of(int fd) {
  struct statvfs vfs{};
  if (fstatvfs(fd, &vfs) != 0) return std::nullopt;
  return SpaceFigures{static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize};
}

bool FolderVisit::enter(const std::string& folder) {
  // A second enter first goes back, so saved_ still holds the folder from before the first visit.
  restore();
  saved_ = UniqueFd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!saved_.valid()) return false;
  if (chdir(folder.c_str()) == 0) return true;
  // restore makes system calls of its own, so the errno of the failed chdir is kept across it for
  // the caller.
  const int error = errno;
  restore();
  errno = error;
  return false;
}

void FolderVisit::restore() {
  if (!saved_.valid()) return;
  if (fchdir(saved_.get()) != 0) {
    // The folder left behind is gone; the caller's folder must not stay the current one.
    [[maybe_unused]] const int ignored = chdir("/");
  }
  saved_.reset();
}

}  // namespace quorin::platform
