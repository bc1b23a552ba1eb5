// An owned C stream: closed when its owner goes, or by close_checked where a write's last flush counts.
#pragma once

#include <cstdio>
#include <memory>

namespace quorin::platform {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes the stream (if any) and says whether its buffered bytes reached the file; an empty
// owner closes nothing and reports success.
inline bool close_checked(UniqueFile& file) {
  std::FILE* f = file.release();
  return f == nullptr || std::fclose(f) == 0;
}

}  // namespace quorin::platform
