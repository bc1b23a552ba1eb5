/*
 * Takes flock on an open descriptor, then checks that the path still names that same file,
 * starting over if not. The descriptor kept in fd_ is both the lock and what read_all reads from,
 * so the bytes come from the locked file even if the name is replaced later.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"

namespace quorin::platform {

namespace {

// A path that has vanished counts as different, so lock goes round again and its open reports the
// error.
bool same_file(int fd, const std::string& path) {
  struct stat held{};
  struct stat named{};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

bool FileLock::lock(std::string_view dos_path) {
  unlock();
  const auto path = resolve_dos_path(dos_path);
  if (!path) return false;
  for (;;) {
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc;
    do {
      rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // close may overwrite the errno that the caller reads.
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

bool FileLock::read_all(std::vector<uint8_t>& bytes) const {
  bytes.clear();
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  uint8_t chunk[8192];
  off_t at = 0;
  for (;;) {
    // The explicit offset leaves the descriptor's position alone, so a repeated call starts at
    // byte 0 again.
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + got);
    at += got;
  }
}

}  // namespace quorin::platform
