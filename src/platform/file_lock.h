// An advisory lock for a file that is rewritten by renaming a new copy over it, so that two
// programs that each read, change and rewrite it take turns instead of interleaving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace quorin::platform {

// Which file a name gave, and how it stood: a file rewritten by renaming a new copy over it
// changes at least its inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file the DOS path names now (a link itself, not what it names); nullopt when there is none.
std::optional<FileIdentity> file_identity(std::string_view dos_path);

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the exclusive lock on the file the DOS path names, as it stands once the lock is
  // held (a copy renamed over it meanwhile is locked instead). False, with errno, when the file
  // cannot be opened; EINVAL when it is no regular file (a symbolic link, a folder, a FIFO or a
  // device), which is never opened far enough to block or to be read.
  bool lock(std::string_view dos_path);
  void unlock();
  bool held() const { return fd_.valid(); }
  // The locked file as it stands.
  FileIdentity identity() const;
  // Lets only the owner read and write the locked file (the one it is, not what the name may
  // name by now).
  bool make_private() const;
  // The whole locked file; false, with errno, when it cannot be read, EFBIG when it holds more
  // than `limit` bytes.
  bool read_all(std::vector<uint8_t>& bytes, size_t limit) const;

 private:
  UniqueFd fd_;  // closing the only descriptor releases the lock
};

}  // namespace quorin::platform
