// An advisory lock for a file that is rewritten by renaming a new copy over it, so that two
// programs that each read, change and rewrite it take turns instead of interleaving.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorin::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the exclusive lock on the file the DOS path names, as it stands once the lock is
  // held (a copy renamed over it meanwhile is locked instead). False, with errno, when the file
  // cannot be opened.
  bool lock(std::string_view dos_path);
  void unlock();
  bool held() const { return fd_ >= 0; }
  // The whole locked file; false, with errno, when it cannot be read.
  bool read_all(std::vector<uint8_t>& bytes) const;

 private:
  int fd_ = -1;
};

}  // namespace quorin::platform
