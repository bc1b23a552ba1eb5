// XMODEM against lrzsz: sx and rx run as real processes on the far end of a quorincom pty line.
// Each row of the table is one quorin run that does a few of the sizes: the first file by the
// command on quorin's command line, the others typed at ALT-C. The rows run side by side, each on
// its own daemon, since most of a run is the protocol's waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "support/line_relay.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

struct XmodemRun {
  const char* name;
  bool quorin_receives;
  const char* command;                 // quorin's command
  std::vector<std::string> peer_args;  // lrzsz's, before the file name
  std::vector<size_t> sizes;
};

// sx takes its block check from quorin's first request: NAK for RX, C for RXC. SX of an empty
// file fails by design: EOT goes out at once and no result is shown. The last row passes the
// 16-bit count of blocks shown on the screen: block 65536 and the one after it are data blocks
// like the others.
const XmodemRun kRuns[] = {
    {"RX from sx", true, "RX", {}, {0, 127, 129, 256 << 10}},
    {"RXC from sx", true, "RXC", {}, {1, 128, 300, 1 << 20}},
    {"SX to rx", false, "SX", {}, {1, 128, 300, 1 << 20}},
    {"SX to rx -c", false, "SX", {"-c"}, {0, 127, 129, 256 << 10}},
    {"SX to rx -c, 65537 blocks", false, "SX", {"-c"}, {(8 << 20) + 1}},
};

std::string file_name(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "F%zu.BIN", i);
  return name;
}

// The command for file i: on quorin's command line for the first, typed at ALT-C after that.
void give_command(Station& s, const XmodemRun& run, size_t i) {
  const std::string name = file_name(i);
  if (i == 0)
    ASSERT_TRUE(s.start_quorin({std::string("-") + run.command, name})) << s.quorin.screen();
  else
    s.quorin.command(std::string(run.command) + " " + name);
}

void receive_from_sx(Station& s, const XmodemRun& run) {
  FarEnd hold(s.line());
  for (size_t i = 0; i < run.sizes.size(); ++i) {
    SCOPED_TRACE(std::string(run.name) + ", " + std::to_string(run.sizes[i]) + " bytes");
    const std::string name = file_name(i);
    const Bytes data = random_bytes(run.sizes[i], static_cast<uint32_t>(i + 1));
    write_file(s.far / name, data);
    ASSERT_TRUE(s.peer.start("sx", {name}, s.line(), s.far));
    ASSERT_NO_FATAL_FAILURE(give_command(s, run, i));
    EXPECT_EQ(s.peer.wait(seconds_for(data.size())), 0) << s.peer.log() << s.quorin.screen();
    ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
    const Bytes got = read_file(s.work / name);
    EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// rx is started once quorin says it is ready: the send's opening drain would swallow an earlier
// request.
void send_to_rx(Station& s, const XmodemRun& run) {
  FarEnd hold(s.line());
  for (size_t i = 0; i < run.sizes.size(); ++i) {
    SCOPED_TRACE(std::string(run.name) + ", " + std::to_string(run.sizes[i]) + " bytes");
    const std::string name = file_name(i);
    const Bytes data = random_bytes(run.sizes[i], static_cast<uint32_t>(i + 100));
    write_file(s.work / name, data);
    s.quorin.watch("SEND: Successfull Transfer");
    s.quorin.watch("SEND: Failed");
    ASSERT_NO_FATAL_FAILURE(give_command(s, run, i));
    ASSERT_TRUE(s.quorin.shows("ready to send")) << s.quorin.screen();
    std::vector<std::string> args = run.peer_args;
    args.push_back(name);
    ASSERT_TRUE(s.peer.start("rx", args, s.line(), s.far));
    if (data.empty()) {
      EXPECT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
      EXPECT_FALSE(s.quorin.seen("SEND: Successfull Transfer")) << s.quorin.screen();
      s.peer.stop();
      continue;
    }
    EXPECT_EQ(s.peer.wait(seconds_for(data.size())), 0) << s.peer.log() << s.quorin.screen();
    EXPECT_TRUE(s.quorin.wait_seen("SEND: Successfull Transfer", 10.0)) << s.quorin.screen();
    EXPECT_FALSE(s.quorin.seen("SEND: Failed"));
    ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
    const Bytes got = read_file(s.far / name);
    EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, XmodemWithLrzszBothWaysInBothChecks) {
  std::vector<Station*> stations;
  for (const XmodemRun& run : kRuns) {
    stations.push_back(&add_station(run.name));
    ASSERT_TRUE(stations.back()->start_daemon({"--com1", "pty"}));
  }
  std::vector<std::thread> threads;
  for (size_t r = 0; r < std::size(kRuns); ++r)
    threads.emplace_back([&, r] {
      if (kRuns[r].quorin_receives)
        receive_from_sx(*stations[r], kRuns[r]);
      else
        send_to_rx(*stations[r], kRuns[r]);
    });
  for (auto& t : threads) t.join();
}

// The harness itself: lrzsz to lrzsz through the relay on two pty pairs of the test's own, so a
// failure above is quorin's and not the relay's, the shim's or the launcher's.
TEST_F(TransferInterop, TheRelayCarriesLrzszToLrzszUnchanged) {
  Station& s = add_station("pair");
  PtyPair sender, receiver;
  LineRelay relay(sender.master, receiver.master);
  const Bytes data = random_bytes(20000, 7);
  write_file(s.far / "PAIR.BIN", data);
  LrzszProcess rx;
  ASSERT_TRUE(rx.start("rx", {"-c", "PAIR.BIN"}, receiver.name, s.work));
  ASSERT_TRUE(s.peer.start("sx", {"PAIR.BIN"}, sender.name, s.far));
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log();
  EXPECT_EQ(rx.wait(10.0), 0) << rx.log();
  const Bytes got = read_file(s.work / "PAIR.BIN");
  EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
}

}  // namespace
}  // namespace quorin::test
