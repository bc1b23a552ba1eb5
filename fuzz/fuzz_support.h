// What the fuzz targets share: a check that stops the run with a message (so a broken invariant is a
// finding like a crash), a private folder for the files a target writes, and a reader of the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>


namespace quorin::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition)                                       \
  do {                                                              \
    if (!(condition)) ::quorin::fuzz::fail(__FILE__, __LINE__, #condition); \
  } while (0)

// One folder per fuzzing process, removed when it ends.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorin-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string removed_at_exit;
    removed_at_exit = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed_at_exit, ignored);
    });
    return pattern + "/";
  }();
  return folder;
}

inline void write_file(const std::string& name, std::span<const uint8_t> bytes) {
  std::ofstream out(scratch_folder() + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void remove_file(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(scratch_folder() + name, ignored);
}

// Whether a text field read from a file ends inside its room.
template <size_t N>
bool ends_inside(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

// Reads fuzz bytes front to back; past the end every read gives 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t take() { return at_ < size_ ? data_[at_++] : 0; }
  std::span<const uint8_t> rest() const { return {data_ + at_, size_ - at_}; }
  // Up to `n` bytes from here on.
  std::span<const uint8_t> take(size_t n) {
    const size_t k = std::min(n, size_ - at_);
    std::span<const uint8_t> s(data_ + at_, k);
    at_ += k;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Well-formed UTF-8 (lead bytes and the count of continuation bytes; overlong forms pass).
inline bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int more = b < 0x80 ? 0 : b >= 0xF5 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (more < 0 || i + static_cast<size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

}  // namespace quorin::fuzz
