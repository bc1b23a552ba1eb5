#include "platform/unique_fd.h"

#include <unistd.h>

namespace quorin::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);  // not retried: Linux frees the descriptor even when close is interrupted
  fd_ = fd;
}

}  // namespace quorin::platform
