// A send to lrzsz while every processor is busy: the scheduler then runs each process late and in
// any order, which is where a wake-up that is lost shows as rx's timeout (five seconds, then its
// NAK) and a block sent again.
#include <gtest/gtest.h>

#include "support/busy_machine.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

TEST_F(TransferInterop, SxToRxCrcFinishesWithoutATimeoutOnABusyMachine) {
  Station& s = add_station("busy");
  ASSERT_TRUE(s.start_daemon({"--com1", "pty"}));
  FarEnd hold(s.line());
  const Bytes data = random_bytes(256 << 10, 27);
  write_file(s.work / "BUSY.BIN", data);
  s.quorin.watch("SEND: Successfull Transfer");
  ASSERT_TRUE(s.start_quorin({"-SX", "BUSY.BIN"})) << s.quorin.screen();
  ASSERT_TRUE(s.quorin.shows("ready to send")) << s.quorin.screen();
  {
    BusyMachine busy;
    ASSERT_TRUE(s.peer.start("rx", {"-c", "BUSY.BIN"}, s.line(), s.far));
    // Moves in a few seconds when no block is lost.
    EXPECT_EQ(s.peer.wait(60.0), 0) << s.peer.log() << s.quorin.screen();
  }
  EXPECT_EQ(s.peer.log().find("TIMEOUT"), std::string::npos) << s.peer.log();
  EXPECT_TRUE(s.quorin.wait_seen("SEND: Successfull Transfer", 10.0)) << s.quorin.screen();
  EXPECT_TRUE(read_file(s.far / "BUSY.BIN") == padded(data));
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

}  // namespace
}  // namespace quorin::test
