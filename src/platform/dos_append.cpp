#include "platform/dos_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"

namespace quorin::platform {

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as the C library's fopen makes files

bool write_fully(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool dos_append_whole(std::string_view dos_path, std::span<const uint8_t> bytes) {
  const auto path = resolve_dos_path(dos_path);
  if (!path) return false;
  bool created = false;
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    created = fd >= 0;
  }
  if (fd < 0) return false;

  struct stat st{};
  const bool known = ::fstat(fd, &st) == 0;
  const bool plain = known && S_ISREG(st.st_mode);
  bool ok = known && write_fully(fd, bytes) && (!plain || ::fsync(fd) == 0);
  int saved = errno;
  if (!ok && plain) {
    // Only this program appends to its logs, so the end it found is still the end to cut back
    // to. errno keeps why the write failed, which is what the caller reports.
    const int cut = ::ftruncate(fd, st.st_size);
    static_cast<void>(cut);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok && created) ::unlink(path->c_str());
  errno = saved;
  return ok;
}

}  // namespace quorin::platform
