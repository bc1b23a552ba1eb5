/*
 * Takes turns on a file through flock on a read-only descriptor. Locking resolves the DOS path
 * once, opens the file, waits, then compares the descriptor with the name and starts over when
 * they differ. Whatever is asked of a held lock goes through that descriptor, so a later rename
 * over the name does not change which file answers.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/dos_files.h"

namespace quorin::platform {

namespace {

// Device and inode together tell one file from another. lstat looks at a link itself, so a link
// put under the name counts as a different file.
bool same_file(int fd, const std::string& path) {
  struct stat held{};
  struct stat named{};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Opens only a regular file: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO from waiting
// for a writer, and fstat refuses whatever else was opened.
UniqueFd open_regular(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ELOOP) errno = EINVAL;
    return fd;
  }
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd.reset();
    errno = EINVAL;
  }
  return fd;
}

FileIdentity identity_of(const struct stat& st) {
  // Seconds and nanoseconds join into one number: 2 s and 5 ns give 2000000005.
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> file_identity(std::string_view dos_path) {
  const auto path = resolve_dos_path(dos_path);
  struct stat st{};
  if (!path || lstat(path->c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

FileIdentity FileLock::identity() const {
  struct stat st{};
  if (!fd_.valid() || fstat(fd_.get(), &st) != 0) return FileIdentity{};
  return identity_of(st);
}

bool FileLock::lock(std::string_view dos_path) {
  // flock treats a second descriptor opened on the same file as a rival, so keeping the old one
  // would make relocking wait for itself.
  unlock();
  const auto path = resolve_dos_path(dos_path);
  if (!path) return false;
  for (;;) {
    // When the name has moved on to another file, this descriptor closes at the end of the turn
    // and gives up the stale lock.
    UniqueFd fd = open_regular(*path);
    if (!fd.valid()) return false;
    if (retry_eintr([&] { return flock(fd.get(), LOCK_EX); }) != 0) {
      const int saved = errno;
      fd.reset();
      errno = saved;
      return false;
    }
    // The holder before us may have replaced the file: lock the one the name now gives.
    if (same_file(fd.get(), *path)) {
      fd_ = std::move(fd);
      return true;
    }
  }
}

void FileLock::unlock() { fd_.reset(); }

bool FileLock::make_private() const { return fd_.valid() && fchmod(fd_.get(), S_IRUSR | S_IWUSR) == 0; }

bool FileLock::read_all(std::vector<uint8_t>& bytes, size_t limit) const {
  bytes.clear();
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  struct stat st{};
  if (fstat(fd_.get(), &st) == 0 && static_cast<uintmax_t>(st.st_size) > limit) {
    errno = EFBIG;
    return false;
  }
  uint8_t chunk[8192];
  off_t at = 0;
  for (;;) {
    // pread takes its own offset, so each call starts at byte 0 however often the file was read
    // before.
    const ssize_t got = retry_eintr([&] { return ::pread(fd_.get(), chunk, sizeof chunk, at); });
    if (got < 0) return false;
    if (got == 0) return true;
    // It may grow while it is read.
    if (bytes.size() + static_cast<size_t>(got) > limit) {
      bytes.clear();
      errno = EFBIG;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    at += got;
  }
}

}  // namespace quorin::platform
