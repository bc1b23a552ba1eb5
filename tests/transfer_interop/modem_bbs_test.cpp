// Through the built-in modem: a BBS that is socat on a loopback port running lrzsz's sx for each
// caller; quorin dials it with DIAL and receives with RXC typed at ALT-C.
#include <gtest/gtest.h>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

TEST_F(TransferTest, DialsABbsThroughTheModemAndReceivesWithCrc) {
  const Bytes data = random_bytes(40000, 21);
  write_file(far_ / "BBS.BIN", data);
  const int port = free_port();
  ASSERT_GT(port, 0);
  // socat runs sx on a socket pair: sx reads the caller from stdin and answers on stdout.
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(peer_.start_on(null, "socat",
                             {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "EXEC:sx BBS.BIN"},
                             far_));
  ::close(null);
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  ASSERT_TRUE(quorin_.start(home_, work_, {"-DIAL", "127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(quorin_.shows("CONNECT", 20.0)) << quorin_.screen();
  ASSERT_TRUE(back_in_terminal(quorin_)) << quorin_.screen();

  quorin_.command("RXC BBS.BIN");
  EXPECT_EQ(peer_.wait(seconds_for(data.size())), 0) << peer_.log() << quorin_.screen();
  ASSERT_TRUE(back_in_terminal(quorin_)) << quorin_.screen();
  const Bytes got = read_file(work_ / "BBS.BIN");
  EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  EXPECT_TRUE(quorin_.quit()) << quorin_.screen();
}

}  // namespace
}  // namespace quorin::test
