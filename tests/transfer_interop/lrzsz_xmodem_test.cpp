// XMODEM against lrzsz: sx and rx run as real processes on the far end of a quorincom pty line.
// One quorin run per direction and check mode does a few of the sizes: the first file by the
// command on quorin's command line, the others typed at ALT-C.
#include <gtest/gtest.h>

#include "support/line_relay.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

struct XmodemRun {
  const char* name;
  const char* command;                 // quorin's command
  std::vector<std::string> peer_args;  // before the file name
  std::vector<size_t> sizes;
  friend void PrintTo(const XmodemRun& r, std::ostream* os) { *os << r.name; }
};

std::string file_name(size_t i) { return "F" + std::to_string(i) + ".BIN"; }

class ReceiveFromSx : public TransferTest, public ::testing::WithParamInterface<XmodemRun> {};

// sx takes its block check from quorin's first request: NAK for RX, C for RXC.
TEST_P(ReceiveFromSx, ArrivesWholeBlocksPaddedWithSub) {
  const XmodemRun& run = GetParam();
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd hold(daemon_.pty_of(1));
  for (size_t i = 0; i < run.sizes.size(); ++i) {
    SCOPED_TRACE(std::to_string(run.sizes[i]) + " bytes");
    const std::string name = file_name(i);
    const Bytes data = random_bytes(run.sizes[i], static_cast<uint32_t>(i + 1));
    write_file(far_ / name, data);
    ASSERT_TRUE(peer_.start("sx", {name}, daemon_.pty_of(1), far_));
    if (i == 0)
      ASSERT_TRUE(quorin_.start(home_, work_, std::vector<std::string>{std::string("-") + run.command, name}));
    else
      quorin_.command(std::string(run.command) + " " + name);
    EXPECT_EQ(peer_.wait(seconds_for(data.size())), 0) << peer_.log() << quorin_.screen();
    ASSERT_TRUE(back_in_terminal(quorin_)) << quorin_.screen();
    const Bytes got = read_file(work_ / name);
    EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  }
  EXPECT_TRUE(quorin_.quit()) << quorin_.screen();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReceiveFromSx,
                         ::testing::Values(XmodemRun{"Checksum", "RX", {}, {0, 127, 129, 256 << 10}},
                                           XmodemRun{"Crc", "RXC", {}, {1, 128, 300, 1 << 20}}),
                         [](const auto& row) { return std::string(row.param.name); });

class SendToRx : public TransferTest, public ::testing::WithParamInterface<XmodemRun> {};

// rx is started once quorin says it is ready: the send's opening drain would swallow an earlier
// request. An empty file is not sent by SX: EOT goes out at once and the send fails.
TEST_P(SendToRx, ArrivesWholeBlocksPaddedWithSub) {
  const XmodemRun& run = GetParam();
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd hold(daemon_.pty_of(1));
  for (size_t i = 0; i < run.sizes.size(); ++i) {
    SCOPED_TRACE(std::to_string(run.sizes[i]) + " bytes");
    const std::string name = file_name(i);
    const Bytes data = random_bytes(run.sizes[i], static_cast<uint32_t>(i + 100));
    write_file(work_ / name, data);
    quorin_.watch("SEND: Successfull Transfer");
    quorin_.watch("SEND: Failed");
    if (i == 0)
      ASSERT_TRUE(quorin_.start(home_, work_, std::vector<std::string>{std::string("-") + run.command, name}));
    else
      quorin_.command(std::string(run.command) + " " + name);
    ASSERT_TRUE(quorin_.shows("ready to send")) << quorin_.screen();
    std::vector<std::string> args = run.peer_args;
    args.push_back(name);
    ASSERT_TRUE(peer_.start("rx", args, daemon_.pty_of(1), far_));
    if (data.empty()) {
      EXPECT_TRUE(back_in_terminal(quorin_)) << quorin_.screen();
      EXPECT_FALSE(quorin_.seen("SEND: Successfull Transfer")) << quorin_.screen();
      peer_.stop();
      continue;
    }
    EXPECT_EQ(peer_.wait(seconds_for(data.size())), 0) << peer_.log() << quorin_.screen();
    EXPECT_TRUE(quorin_.wait_seen("SEND: Successfull Transfer", 10.0)) << quorin_.screen();
    EXPECT_FALSE(quorin_.seen("SEND: Failed"));
    ASSERT_TRUE(back_in_terminal(quorin_)) << quorin_.screen();
    const Bytes got = read_file(far_ / name);
    EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  }
  EXPECT_TRUE(quorin_.quit()) << quorin_.screen();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SendToRx,
                         ::testing::Values(XmodemRun{"Checksum", "SX", {}, {1, 128, 300, 1 << 20}},
                                           XmodemRun{"Crc", "SX", {"-c"}, {0, 127, 129, 256 << 10}}),
                         [](const auto& row) { return std::string(row.param.name); });

// The harness itself: lrzsz to lrzsz through the relay on two pty pairs of the test's own, so a
// failure above is quorin's and not the relay's, the shim's or the launcher's.
TEST_F(TransferTest, TheRelayCarriesLrzszToLrzszUnchanged) {
  PtyPair sender, receiver;
  LineRelay relay(sender.master, receiver.master);
  const Bytes data = random_bytes(20000, 7);
  write_file(far_ / "PAIR.BIN", data);
  LrzszProcess rx;
  ASSERT_TRUE(rx.start("rx", {"-c", "PAIR.BIN"}, receiver.name, work_));
  ASSERT_TRUE(peer_.start("sx", {"PAIR.BIN"}, sender.name, far_));
  EXPECT_EQ(peer_.wait(30.0), 0) << peer_.log();
  EXPECT_EQ(rx.wait(10.0), 0) << rx.log();
  const Bytes got = read_file(work_ / "PAIR.BIN");
  EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
}

}  // namespace
}  // namespace quorin::test
