// QUORIN.SEC's layout, written out here so that the tests do not read the file through the code
// they test: a file of users built byte by byte, and its fields read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorin::test {

using Bytes = std::vector<uint8_t>;

// Builds and reads back a user file as raw bytes, a header followed by fixed-size records. Each
// field is an offset and size relative to a base: 0 for the header, sec_user_at(i) for a user. The
// put_ helpers write into a zero-filled buffer and the _at readers reverse them, with at()
// throwing on an offset past the end.
struct SecField {
  size_t offset, size;
};
inline constexpr size_t kSecHeader = 32, kSecRecord = 114;
// Index counts from 0: user 1 starts at 32 + 114 = 146.
constexpr size_t sec_user_at(size_t index) { return kSecHeader + kSecRecord * index; }
inline constexpr SecField kSecUserCount{27, 2}, kSecVersion{29, 2};
inline constexpr SecField kSecName{0, 26}, kSecId{26, 9}, kSecPassword{35, 9}, kSecLevel{44, 2},
    kSecCallback{46, 2}, kSecCallbackNumber{48, 37}, kSecTotalTime{85, 4}, kSecAccesses{89, 2}, kSecLastDate{91, 9},
    kSecMissed{109, 2}, kSecValid{111, 2};

struct Caller {
  std::string id, password, level = "0", callback = "N", callback_number;
};

// Longer text is cut at the field size; shorter text is zero-padded, so old bytes don't survive.
inline void put_field(Bytes& b, size_t at, SecField f, const std::string& s) {
  for (size_t i = 0; i < f.size; ++i) b.at(at + f.offset + i) = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}
// Low byte first: 310 (0x0136) is stored as 36 01. Fields must be at most 4 bytes, the width of v.
inline void put_number(Bytes& b, size_t at, SecField f, uint32_t v) {
  for (size_t i = 0; i < f.size; ++i) b.at(at + f.offset + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t number_at(const Bytes& b, size_t at, SecField f) {
  uint32_t v = 0;
  for (size_t i = f.size; i-- > 0;) v = v << 8 | b.at(at + f.offset + i);
  return v;
}
// Text filling its whole field has no zero after it, so the size also ends the loop.
inline std::string text_at(const Bytes& b, size_t at, SecField f) {
  std::string s;
  for (size_t i = 0; i < f.size && b.at(at + f.offset + i) != 0; ++i) s += static_cast<char>(b[at + f.offset + i]);
  return s;
}

inline Bytes security_file(const std::vector<Caller>& users, uint16_t version = 310) {
  // Always room for ten records, 1172 bytes; an eleventh user makes put_field throw.
  Bytes b(kSecHeader + kSecRecord * 10, 0);
  put_number(b, 0, kSecUserCount, static_cast<uint32_t>(users.size()));
  put_number(b, 0, kSecVersion, version);
  for (size_t i = 0; i < users.size(); ++i) {
    const size_t at = sec_user_at(i);
    put_field(b, at, kSecName, "User " + users[i].id);
    put_field(b, at, kSecId, users[i].id);
    put_field(b, at, kSecPassword, users[i].password);
    put_field(b, at, kSecLevel, users[i].level);
    put_field(b, at, kSecCallback, users[i].callback);
    put_field(b, at, kSecCallbackNumber, users[i].callback_number);
    put_field(b, at, kSecValid, "Y");
  }
  return b;
}

// The file of `users` written to `path` (a host's QUORIN.SEC); its bytes.
inline Bytes write_security_file(const std::filesystem::path& path, const std::vector<Caller>& users) {
  const Bytes bytes = security_file(users);
  // The temporary stream closes at the end of this statement, so the file can be opened once this
  // returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace quorin::test
