#include "security/security_store.h"

#include <cerrno>
#include <vector>

#include "platform/dos_files.h"

namespace quorin::security {

OpenStatus SecurityStore::open(std::string_view path) {
  close();
  path_ = path;
  if (!lock_.lock(path)) return errno == EINVAL ? OpenStatus::NotRegular : OpenStatus::Missing;
  // A file made before it was kept private, or opened up since: its passwords are in the clear.
  lock_.make_private();
  // Every write of the file happens under this lock: a copy beside it now is one a killed
  // writer left, with the passwords in it.
  platform::remove_leftover_copies(path);
  std::vector<uint8_t> bytes;
  if (!lock_.read_all(bytes, kMaxFileSize)) {
    const int saved = errno;
    close();
    errno = saved;
    return saved == EFBIG ? OpenStatus::TooLarge : OpenStatus::Unreadable;
  }
  auto parsed = parse_security_file(bytes);
  if (!parsed) {
    close();
    return OpenStatus::NoHeader;
  }
  image = std::move(*parsed);
  return OpenStatus::Ok;
}

void SecurityStore::close() { lock_.unlock(); }

bool SecurityStore::write() {
  if (!lock_.held()) {
    errno = EBADF;
    return false;
  }
  return platform::write_file_atomically(path_, image.bytes(), kPrivateMode);
}

bool create_security_file(std::string_view path, const SecurityImage& image) {
  return platform::write_file_atomically(path, image.bytes(), kPrivateMode);
}

}  // namespace quorin::security
