// Appending a record to a file whole or not at all, as a log needs: a full disk must neither cut
// the record nor leave an empty file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorin::platform {

// Appends `bytes` to the file at `dos_path`, making it (0666 less the umask) when it is missing:
// true once all of them are written and, for a plain file, on disk. On failure a plain file is
// cut back to what it held, a file this call made is removed, and errno tells why. Directories
// are refused (EISDIR).
bool dos_append_whole(std::string_view dos_path, std::span<const uint8_t> bytes);

}  // namespace quorin::platform
