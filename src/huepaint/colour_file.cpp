#include "huepaint/colour_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/unique_file.h"

namespace quorin::huepaint {

namespace {

// The error number comes in as an argument, so the caller reads errno before the string work here
// can change it.
std::string with_reason(const char* what, std::string_view path, int error) {
  std::string text = what;
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(error);
  return text;
}

}  // namespace

bool read_colour_file(std::string_view path, std::vector<uint8_t>& bytes, std::string& message) {
  bytes.clear();
  const platform::UniqueFile file(platform::dos_fopen(path, "rb"));
  if (!file) {
    message = with_reason("Cannot open", path, errno);
    return false;
  }
  // One byte past the limit tells a file that is too large from one that just fits.
  std::vector<uint8_t> data(kMaxFileSize + 1);
  size_t have = 0;
  while (have < data.size()) {
    const size_t got = std::fread(data.data() + have, 1, data.size() - have, file.get());
    if (got == 0) break;
    have += got;
  }
  if (std::ferror(file.get())) {
    message = with_reason("Cannot read", path, errno);
    return false;
  }
  if (have < kRecordSize) {
    message = std::string(path) + ": too short for a QUORIN configuration file (" + std::to_string(have) + " bytes, " +
              std::to_string(kRecordSize) + " needed); left unchanged.";
    return false;
  }
  if (have > kMaxFileSize) {
    message = std::string(path) + ": larger than " + std::to_string(kMaxFileSize) +
              " bytes, not a QUORIN configuration file; left unchanged.";
    return false;
  }
  data.resize(have);
  bytes = std::move(data);
  return true;
}

Colours colours_of(std::span<const uint8_t> bytes) {
  Colours c{};
  // A span too short to hold the colours gives all zeros instead of a read past its end.
  if (bytes.size() >= kColoursOffset + c.size()) std::memcpy(c.data(), bytes.data() + kColoursOffset, c.size());
  return c;
}

bool save_colours(std::string_view path, const Colours& colours, std::string& message) {
  std::vector<uint8_t> bytes;
  if (!read_colour_file(path, bytes, message)) return false;
  if (colours_of(bytes) == colours) return true;
  // The read above accepted at least one whole record, so the colour bytes lie inside the buffer.
  std::memcpy(bytes.data() + kColoursOffset, colours.data(), colours.size());
  if (!platform::write_file_atomically(path, bytes)) {
    message = with_reason("Cannot save", path, errno);
    return false;
  }
  return true;
}

}  // namespace quorin::huepaint
