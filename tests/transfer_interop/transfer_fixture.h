// What the transfer tests share: a private folder per test holding quorin's home, the folder it
// runs in (where it receives and what it sends from) and the far end's folder; random files; and
// the processes, stopped in order at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/daemon_fixture.h"
#include "support/lrzsz_process.h"
#include "support/quorin_process.h"

namespace quorin::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBlock = 128;
constexpr uint8_t kPadding = 0x1A;

inline Bytes random_bytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}
inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// What XMODEM without a header block delivers: whole blocks, the last one padded with SUB.
inline Bytes padded(Bytes bytes) {
  bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, kPadding);
  return bytes;
}
// Where two byte strings first differ, for a failure message that does not print a megabyte.
inline std::string difference(const Bytes& got, const Bytes& want) {
  if (got == want) return "same";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at);
}
// Enough time for lrzsz and quorin to move `size` bytes over a pseudo-terminal.
inline double seconds_for(size_t size) { return 20.0 + static_cast<double>(size) / 100000.0; }

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int count = 0;
    root_ = fs::temp_directory_path() / ("quorin-transfer-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    fs::remove_all(root_);
    home_ = root_ / "home";
    work_ = root_ / "work";
    far_ = root_ / "far";
    fs::create_directories(work_);
    fs::create_directories(far_);
    prepare_quorin_home(home_);
  }
  void TearDown() override {
    quorin_.stop();
    peer_.stop();
    daemon_.stop();
    fs::remove_all(root_);
  }
  // Waits until no transfer notice is on quorin's screen: the command has ended.
  bool back_in_terminal(QuorinProcess& q, double seconds = 15.0) {
    for (const char* notice : {"Receiving block", "File open ready", "Receiving Name", "Sending block", "SEND:",
                               "Sending name"})
      if (!q.gone(notice, seconds)) return false;
    return true;
  }

  fs::path root_, home_, work_, far_;
  DaemonProcess daemon_;
  QuorinProcess quorin_;
  LrzszProcess peer_;
};

}  // namespace quorin::test
