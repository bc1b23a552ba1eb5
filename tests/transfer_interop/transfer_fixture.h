// What the transfer tests share: a private folder per test holding quorin's home, the folder it
// runs in (where it receives and what it sends from) and the far end's folder; random files; and
// the processes, stopped in order at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "support/daemon_fixture.h"
#include "support/lrzsz_process.h"
#include "support/quorin_process.h"
#include "support/temp_folder.h"

namespace quorin::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBlock = 128;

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
  bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, platform::ascii::kSub);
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

// Waits until no transfer notice is on quorin's screen: the command has ended.
inline bool back_in_terminal(QuorinProcess& q, double seconds = 15.0) {
  for (const char* notice :
       {"Receiving block", "File open ready", "Receiving Name", "Sending block", "SEND:", "Sending name"})
    if (!q.gone(notice, seconds)) return false;
  return true;
}

// One end of the tests' lines: a daemon, the quorin on it, the lrzsz process of the far end, and
// their folders: quorin's home, the folder it runs in (where it receives and what it sends from)
// and the far end's folder.
struct Station {
  explicit Station(const fs::path& base) : home(base / "home"), work(base / "work"), far(base / "far") {
    fs::create_directories(work);
    fs::create_directories(far);
    prepare_quorin_home(home);
  }
  // Daemons start one at a time: each takes its socket folder from the environment.
  bool start_daemon(const std::vector<std::string>& args) { return daemon.start(args); }
  bool start_quorin(const std::vector<std::string>& args) {
    return quorin.start(home, work, args, (daemon.folder() / "sock").string());
  }
  std::string line() const { return daemon.pty_of(1); }

  fs::path home, work, far;
  DaemonProcess daemon;
  QuorinProcess quorin;
  LrzszProcess peer;
};

// A private folder per test, and the stations in it, stopped before it goes.
class TransferInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quorin::test::TempFolder("quorin-transfer");
  }
  void TearDown() override {
    stations_.clear();
  }
  Station& add_station(const std::string& name) {
    stations_.push_back(std::make_unique<Station>(root_ / name));
    return *stations_.back();
  }

  quorin::test::TempFolder root_;
  std::vector<std::unique_ptr<Station>> stations_;
};

}  // namespace quorin::test
