// QUORIN.SEC on disk for the length of one operation: locked against the other program, read
// whole, changed in memory and written back whole through a copy renamed over it, so a full disk
// or a crash leaves the old contents readable. The file is kept readable by its owner only, and
// only a regular file of a size a security file can have is read at all.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "security/security_file.h"

namespace quorin::security {

enum class OpenStatus : uint8_t {
  Ok,
  Missing,     // no such file, or it cannot be opened
  Unreadable,  // opened, but reading failed
  NoHeader,    // too short for a header
  NotRegular,  // a link, folder, FIFO or device by that name, never opened to be read
  TooLarge,    // larger than any security file can be
};

class SecurityStore {
 public:
  // Locks and reads the file the path names (the lock is held until close or destruction).
  OpenStatus open(std::string_view path);
  void close();
  // Writes `image` back; false, with errno, when it could not be written (the file is as before).
  bool write();
  // The file as it was read.
  platform::FileIdentity identity() const { return lock_.identity(); }

  SecurityImage image;

 private:
  platform::FileLock lock_;
  std::string path_;
};

// Writes a new file (owner only); false, with errno, when it cannot be made.
bool create_security_file(std::string_view path, const SecurityImage& image);

}  // namespace quorin::security
