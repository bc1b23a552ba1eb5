#include "driver/common/socket_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorin::driver {

std::string socket_folder() {
  if (const char* dir = std::getenv("QUORINCOM_DIR"); dir && *dir) return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/quorincom";
  return "/tmp/quorincom-" + std::to_string(getuid());
}

std::string socket_path() { return socket_folder() + "/quorincom.sock"; }

bool socket_folder_is_private(std::string& error) {
  const std::string dir = socket_folder();
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + " is not a folder";
    return false;
  }
  if (st.st_uid != getuid()) {
    error = dir + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    // Said with the mend, since a plain mkdir makes exactly such a folder.
    error = dir + " can be reached by other users (its mode must be 0700): chmod 700 " + dir;
    return false;
  }
  return true;
}

bool prepare_socket_folder(std::string& error) {
  const std::string dir = socket_folder();
  // A folder that already exists is no failure here; the check below decides whether it will do.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  return socket_folder_is_private(error);
}

}  // namespace quorin::driver
