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

bool dial(Station& s, int port) {
  if (!s.start_daemon({"--com1", "modem"})) return false;
  return s.start_quorin({"-DIAL", "127.0.0.1:" + std::to_string(port)});
}

TEST_F(TransferInterop, ABbsRunningSzStartsTheZmodemReceiveThroughTheModem) {
  Station& s = add_station("bbs-sz");
  const std::vector<SizedFile> files = edge_files(31);
  std::string names;
  for (const SizedFile& f : files) {
    write_file(s.far / f.name, f.data);
    names += " " + f.name;
  }
  const int port = free_port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(start_bbs(s, port, "sz" + names));
  s.quorin.watch("ZMODEM: Successful Transfer");
  ASSERT_TRUE(dial(s, port)) << s.quorin.screen();
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.wait_seen("ZMODEM: Successful Transfer", 15.0)) << s.quorin.screen();
  for (const SizedFile& f : files) {
    ASSERT_TRUE(fs::exists(s.work / f.name)) << f.name << s.quorin.screen();
    const Bytes got = read_file(s.work / f.name);
    EXPECT_TRUE(got == f.data) << f.name << ": " << difference(got, f.data);
  }
  ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, ABbsRunningRzIsAskedForFilesThroughTheModem) {
  Station& s = add_station("bbs-rz");
  const std::vector<SizedFile> files = edge_files(41);
  for (const SizedFile& f : files) write_file(s.work / f.name, f.data);
  const int port = free_port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(start_bbs(s, port, "rz"));
  ASSERT_TRUE(dial(s, port)) << s.quorin.screen();
  ASSERT_TRUE(s.quorin.shows("ZMODEM send:", 20.0)) << s.quorin.screen();
  s.quorin.type("F*.BIN\r");
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log() << s.quorin.screen();
  for (const SizedFile& f : files) {
    ASSERT_TRUE(fs::exists(s.far / f.name)) << f.name << s.peer.log();
    const Bytes got = read_file(s.far / f.name);
    EXPECT_TRUE(got == f.data) << f.name << ": " << difference(got, f.data);
  }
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
  const int down_port = free_port();
  ASSERT_GT(down_port, 0);
  ASSERT_TRUE(start_bbs(down, down_port, "sb" + names));
  ASSERT_TRUE(dial(down, down_port)) << down.quorin.screen();
  ASSERT_TRUE(down.quorin.shows("CONNECT", 20.0)) << down.quorin.screen();
  down.quorin.command("RY");
  EXPECT_EQ(down.peer.wait(30.0), 0) << down.peer.log() << down.quorin.screen();
  ASSERT_TRUE(back_in_terminal(down.quorin)) << down.quorin.screen();
  for (const SizedFile& f : files) {
    ASSERT_TRUE(fs::exists(down.work / f.name)) << f.name << down.quorin.screen();
    const Bytes got = read_file(down.work / f.name);
    EXPECT_TRUE(got == f.data) << f.name << ": " << difference(got, f.data);
  }
  EXPECT_TRUE(down.quorin.quit()) << down.quorin.screen();

  const int up_port = free_port();
  ASSERT_GT(up_port, 0);
  ASSERT_TRUE(start_bbs(up, up_port, "rb"));
  ASSERT_TRUE(dial(up, up_port)) << up.quorin.screen();
  ASSERT_TRUE(up.quorin.shows("CONNECT", 20.0)) << up.quorin.screen();
  up.quorin.command("SY F*.BIN");
  EXPECT_EQ(up.peer.wait(30.0), 0) << up.peer.log() << up.quorin.screen();
  ASSERT_TRUE(back_in_terminal(up.quorin)) << up.quorin.screen();
  for (const SizedFile& f : files) {
    ASSERT_TRUE(fs::exists(up.far / f.name)) << f.name << up.peer.log();
    const Bytes got = read_file(up.far / f.name);
    EXPECT_TRUE(got == f.data) << f.name << ": " << difference(got, f.data);
  }
  EXPECT_TRUE(up.quorin.quit()) << up.quorin.screen();
}

}  // namespace
}  // namespace quorin::test
