// Through the built-in modem: a BBS that is socat on a loopback port running lrzsz's sx for each
// caller; quorin dials it with DIAL and receives with RXC typed at ALT-C.
#include <gtest/gtest.h>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

TEST_F(TransferInterop, DialsABbsThroughTheModemAndReceivesWithCrc) {
  Station& s = add_station("bbs");
  const Bytes data = random_bytes(40000, 21);
  write_file(s.far / "BBS.BIN", data);
  const int port = free_port();
  ASSERT_GT(port, 0);
  // socat runs sx on a socket pair: sx reads the caller from stdin and answers on stdout.
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(s.peer.start_on(null, "socat",
                             {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "EXEC:sx BBS.BIN"},
                             s.far));
  ::close(null);
  ASSERT_TRUE(s.start_daemon({"--com1", "modem"}));
  ASSERT_TRUE(s.start_quorin({"-DIAL", "127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(s.quorin.shows("CONNECT", 20.0)) << s.quorin.screen();
  ASSERT_TRUE(s.quorin.settled(1.0, 20.0)) << s.quorin.screen();

  s.quorin.command("RXC BBS.BIN");
  EXPECT_EQ(s.peer.wait(seconds_for(data.size())), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
  const Bytes got = read_file(s.work / "BBS.BIN");
  EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

}  // namespace
}  // namespace quorin::test
