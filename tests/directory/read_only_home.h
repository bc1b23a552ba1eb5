// Makes a test's home folder read-only for as long as the object lives: a read-only bind mount
// when the tests run as root (who may write whatever the modes say), else modes without write
// permission on the folder and its files. `ready()` is false when neither could be had.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorin::test {

class ReadOnlyHome {
 public:
  explicit ReadOnlyHome(std::filesystem::path folder) : folder_(std::move(folder)) {
    const char* f = folder_.c_str();
    if (::geteuid() == 0) {
      mounted_ = ::mount(f, f, nullptr, MS_BIND, nullptr) == 0;
      if (mounted_) ::mount(nullptr, f, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(folder_))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    }
    const std::string probe = (folder_ / "probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
    ready_ = fd < 0;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  ~ReadOnlyHome() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
      return;
    }
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
  }
  ReadOnlyHome(const ReadOnlyHome&) = delete;
  ReadOnlyHome& operator=(const ReadOnlyHome&) = delete;

  bool ready() const { return ready_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool ready_ = false;
};

}  // namespace quorin::test
