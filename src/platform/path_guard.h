// Keeping a path inside one folder: where its links lead, what kind of file it ends on and which
// file it is (device and inode, so that a hard link is known whatever its name), and the current
// folder changed for a while and put back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace quorin::platform {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file `path` names, links followed; nullopt when there is none.
std::optional<FileIdentity> file_identity(const std::string& path);

enum class PathPlace : uint8_t {
  Inside,    // inside the folder (or not there yet, in a folder inside it)
  Leaves,    // a link on the way leads out of the folder, or dangles
  Special,   // a device, FIFO or socket
  HardLink,  // a plain file with more than one name: its other names may lie anywhere
};
// Where the Linux path `path` (relative to the current folder, or absolute) lies against the
// real folder `folder`, each link on the way followed. `identity` gets the file's when it exists.
PathPlace place_of(const std::string& folder, const std::string& path, std::optional<FileIdentity>& identity);

// The real path of a folder (links followed), nullopt when it does not exist.
std::optional<std::string> real_folder(const std::string& path);
// Whether `inner` is `outer` or lies below it (both real paths).
bool is_within(std::string_view inner, std::string_view outer);
// Makes the folder (and its parents) when missing and lets only the owner into it; false with
// errno when it is not a folder or cannot be made.
bool make_private_folder(const std::string& path);

struct SpaceFigures {
  uint64_t free = 0;   // bytes an unprivileged writer may still use
  uint64_t total = 0;  // bytes the file system holds
};
// The figures of the file system that holds the open descriptor; nullopt when it cannot say.
std::optional<SpaceFigures> space_of(int fd);

// The current folder changed to another until restore() (or the end of the object).
class FolderVisit {
 public:
  FolderVisit() = default;
  FolderVisit(const FolderVisit&) = delete;
  FolderVisit& operator=(const FolderVisit&) = delete;
  ~FolderVisit() { restore(); }
  bool enter(const std::string& folder);
  void restore();
  bool active() const { return saved_.valid(); }

 private:
  UniqueFd saved_;
};

}  // namespace quorin::platform
