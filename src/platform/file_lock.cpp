#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos_files.h"

namespace quorin::platform {

namespace {

bool same_file(int fd, const std::string& path) {
  struct stat held{};
  struct stat named{};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Opens only a regular file: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO from waiting
// for a writer, and fstat refuses whatever else was opened.
int open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) errno = EINVAL;
    return -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

FileIdentity identity_of(const struct stat& st) {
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
  if (fd_ < 0 || fstat(fd_, &st) != 0) return FileIdentity{};
  return identity_of(st);
}

bool FileLock::lock(std::string_view dos_path) {
  unlock();
  const auto path = resolve_dos_path(dos_path);
  if (!path) return false;
  for (;;) {
    const int fd = open_regular(*path);
    if (fd < 0) return false;
    int rc;
    do {
      rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    // The holder before us may have replaced the file: lock the one the name now gives.
    if (same_file(fd, *path)) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
  }
}

void FileLock::unlock() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
}

bool FileLock::make_private() const { return fd_ >= 0 && fchmod(fd_, S_IRUSR | S_IWUSR) == 0; }

bool FileLock::read_all(std::vector<uint8_t>& bytes, size_t limit) const {
  bytes.clear();
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  struct stat st{};
  if (fstat(fd_, &st) == 0 && static_cast<uintmax_t>(st.st_size) > limit) {
    errno = EFBIG;
    return false;
  }
  uint8_t chunk[8192];
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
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
