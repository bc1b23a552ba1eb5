#include "platform/dos_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_files.h"
#include "platform/unique_fd.h"

namespace quorin::platform {

// Less the umask, as the C library's fopen makes files.
constexpr mode_t kNewFileMode = 0666;

bool dos_append_whole(std::string_view dos_path, std::span<const uint8_t> bytes) {
  const auto path = resolve_dos_path(dos_path);
  if (!path) return false;
  bool created = false;
  UniqueFd fd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd.valid() && errno == ENOENT) {
    fd = UniqueFd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
    created = fd.valid();
  }
  if (!fd.valid()) return false;

  struct stat st{};
  const bool known = ::fstat(fd.get(), &st) == 0;
  const bool plain = known && S_ISREG(st.st_mode);
  // One write: a record is small, and a short write to a file means the disk is full.
  const ssize_t wrote = known ? ::write(fd.get(), bytes.data(), bytes.size()) : -1;
  if (wrote >= 0 && static_cast<size_t>(wrote) != bytes.size()) errno = ENOSPC;
  bool ok = wrote >= 0 && static_cast<size_t>(wrote) == bytes.size() && (!plain || ::fsync(fd.get()) == 0);
  int saved = errno;
  if (!ok && plain) {
    // Only this program appends to its logs, so the end it found is still the end to cut back
    // to. errno keeps why the write failed, which is what the caller reports.
    const int cut = ::ftruncate(fd.get(), st.st_size);
    static_cast<void>(cut);
  }
  if (::close(fd.release()) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok && created) ::unlink(path->c_str());
  errno = saved;
  return ok;
}

}  // namespace quorin::platform
