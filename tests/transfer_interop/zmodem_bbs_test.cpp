// Through the built-in modem to a BBS that is socat on a loopback port running lrzsz for each
// caller: the BBS's sz starts QUORIN's receive by itself right after CONNECT, and its rz asks
// QUORIN which files to send. Files of the sizes where blocks and subpackets turn over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

struct SizedFile {
  std::string name;
  Bytes data;
};

std::vector<SizedFile> edge_files(uint32_t seed) {
  std::vector<SizedFile> files;
  for (size_t size : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{70000}}) {
    files.push_back({"F" + std::to_string(size) + ".BIN", random_bytes(size, seed++)});
  }
  return files;
}

// A BBS that runs `program` with `args` (in `s.far`) for its one caller.
bool start_bbs(Station& s, int port, const std::string& program) {
  const int null = ::open("/dev/null", O_RDWR);
  const bool started = s.peer.start_on(
      null, "socat", {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "EXEC:" + program}, s.far);
  ::close(null);
  return started;
}

// Starts the BBS running `program` and dials it.
::testing::AssertionResult call_bbs(Station& s, const std::string& program) {
  const int port = free_port();
  if (port <= 0) return ::testing::AssertionFailure() << "no free port";
  if (!start_bbs(s, port, program)) return ::testing::AssertionFailure() << "socat did not start";
  if (!s.start_daemon({"--com1", "modem"}) || !s.start_quorin({"-DIAL", "127.0.0.1:" + std::to_string(port)}))
    return ::testing::AssertionFailure() << s.quorin.screen();
  return ::testing::AssertionSuccess();
}

// Every one of `files` is in `folder`, byte for byte; `log` tells what happened otherwise.
void expect_files(const fs::path& folder, const std::vector<SizedFile>& files, const std::string& log) {
  for (const SizedFile& f : files) {
    ASSERT_TRUE(fs::exists(folder / f.name)) << f.name << log;
    const Bytes got = read_file(folder / f.name);
    EXPECT_TRUE(got == f.data) << f.name << ": " << difference(got, f.data);
  }
}

TEST_F(TransferInterop, ABbsRunningSzStartsTheZmodemReceiveThroughTheModem) {
  Station& s = add_station("bbs-sz");
  const std::vector<SizedFile> files = edge_files(31);
  std::string names;
  for (const SizedFile& f : files) {
    write_file(s.far / f.name, f.data);
    names += " " + f.name;
  }
  s.quorin.watch("ZMODEM: Successful Transfer");
  ASSERT_TRUE(call_bbs(s, "sz" + names));
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.wait_seen("ZMODEM: Successful Transfer", 15.0)) << s.quorin.screen();
  expect_files(s.work, files, s.quorin.screen());
  ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, ABbsRunningRzIsAskedForFilesThroughTheModem) {
  Station& s = add_station("bbs-rz");
  const std::vector<SizedFile> files = edge_files(41);
  for (const SizedFile& f : files) write_file(s.work / f.name, f.data);
  ASSERT_TRUE(call_bbs(s, "rz"));
  ASSERT_TRUE(s.quorin.shows("ZMODEM send:", 20.0)) << s.quorin.screen();
  s.quorin.type("F*.BIN\r");
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log() << s.quorin.screen();
  expect_files(s.far, files, s.peer.log());
  ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// YMODEM batch both ways: the BBS's sb to QUORIN's RY, QUORIN's SY to the BBS's rb.
TEST_F(TransferInterop, YmodemBatchesWithABbsThroughTheModem) {
  Station& down = add_station("bbs-sb");
  Station& up = add_station("bbs-rb");
  const std::vector<SizedFile> files = edge_files(51);
  std::string names;  // socat runs the program without a shell: no wildcards
  for (const SizedFile& f : files) {
    write_file(down.far / f.name, f.data);
    write_file(up.work / f.name, f.data);
    names += " " + f.name;
  }
  ASSERT_TRUE(call_bbs(down, "sb" + names));
  ASSERT_TRUE(down.quorin.shows("CONNECT", 20.0)) << down.quorin.screen();
  down.quorin.command("RY");
  EXPECT_EQ(down.peer.wait(30.0), 0) << down.peer.log() << down.quorin.screen();
  ASSERT_TRUE(back_in_terminal(down.quorin)) << down.quorin.screen();
  expect_files(down.work, files, down.quorin.screen());
  EXPECT_TRUE(down.quorin.quit()) << down.quorin.screen();

  ASSERT_TRUE(call_bbs(up, "rb"));
  ASSERT_TRUE(up.quorin.shows("CONNECT", 20.0)) << up.quorin.screen();
  up.quorin.command("SY F*.BIN");
  EXPECT_EQ(up.peer.wait(30.0), 0) << up.peer.log() << up.quorin.screen();
  ASSERT_TRUE(back_in_terminal(up.quorin)) << up.quorin.screen();
  expect_files(up.far, files, up.peer.log());
  EXPECT_TRUE(up.quorin.quit()) << up.quorin.screen();
}

}  // namespace
}  // namespace quorin::test
