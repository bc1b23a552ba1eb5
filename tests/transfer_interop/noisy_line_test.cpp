// CRC transfers over a line that corrupts, drops or inserts about one byte in 2000 (the relay
// between quorincom's pty line and the pseudo-terminal lrzsz sits on): the file arrives intact or
// the transfer fails loudly, and a failed receive leaves no file. lrzsz keeps its own input
// flushes here, which it uses to find the next block after a bad one. Both directions run side
// by side. QUORIN_NOISE_SEED=n replays a seed that a run printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/line_relay.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

constexpr unsigned kOneFaultIn = 2000;
constexpr size_t kFileSize = 6000;
const std::string kName = "NOISY.BIN";

uint64_t seed_or_replay(uint64_t seed) {
  const char* replay = std::getenv("QUORIN_NOISE_SEED");
  return replay != nullptr ? std::strtoull(replay, nullptr, 10) : seed;
}

void report(const char* what, uint64_t seed, int peer_status, const char* outcome, LineRelay& relay) {
  std::printf("%s, seed %llu: lrzsz status %d, %s; %s", what, static_cast<unsigned long long>(seed), peer_status,
              outcome, relay.fault_report().c_str());
}

// RXC from sx: what is left in the folder afterwards is the whole file or nothing.
void receive_over_noise(Station& s, uint64_t seed) {
  SCOPED_TRACE("RXC, seed " + std::to_string(seed));
  FarEnd line(s.line());
  PtyPair far;
  LineRelay relay(line.fd(), far.master, {seed, kOneFaultIn});
  const Bytes data = random_bytes(kFileSize, static_cast<uint32_t>(seed));
  write_file(s.far / kName, data);
  s.peer.keep_input(false);
  ASSERT_TRUE(s.peer.start("sx", {kName}, far.name, s.far));
  ASSERT_TRUE(s.start_quorin({"-RXC", kName}));
  const int sx = s.peer.wait(120.0);
  // A receive still waiting for a sender that gave up is what ESC is for.
  if (!back_in_terminal(s.quorin, 20.0)) s.quorin.type("\x1b");
  ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen() << relay.fault_report();
  const bool kept = fs::exists(s.work / kName);
  if (kept) {
    const Bytes got = read_file(s.work / kName);
    EXPECT_TRUE(got == padded(data)) << "a damaged file was kept: " << difference(got, padded(data)) << "\n"
                                     << relay.fault_report();
  }
  report("RXC from sx", seed, sx, kept ? "received intact" : "failed, file deleted", relay);
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// SX to rx -c: a send reported as successful left rx with the whole file.
void send_over_noise(Station& s, uint64_t seed) {
  SCOPED_TRACE("SX, seed " + std::to_string(seed));
  FarEnd line(s.line());
  PtyPair far;
  LineRelay relay(line.fd(), far.master, {seed, kOneFaultIn});
  const Bytes data = random_bytes(kFileSize, static_cast<uint32_t>(seed));
  write_file(s.work / kName, data);
  s.quorin.watch("SEND: Successfull Transfer");
  s.quorin.watch("SEND: Failed");
  ASSERT_TRUE(s.start_quorin({"-SX", kName}));
  ASSERT_TRUE(s.quorin.shows("ready to send")) << s.quorin.screen();
  s.peer.keep_input(false);
  ASSERT_TRUE(s.peer.start("rx", {"-c", kName}, far.name, s.far));
  const int rx = s.peer.wait(120.0);
  const auto ended = [&] { return s.quorin.seen("SEND: Successfull Transfer") || s.quorin.seen("SEND: Failed"); };
  if (!eventually(ended, 40.0)) s.quorin.type("\x1b");
  ASSERT_TRUE(eventually(ended, 10.0)) << s.quorin.screen() << relay.fault_report();
  const bool sent = s.quorin.seen("SEND: Successfull Transfer");
  if (sent) {
    const Bytes got = read_file(s.far / kName);
    EXPECT_TRUE(got == padded(data)) << "reported sent, but rx got " << difference(got, padded(data)) << "\n"
                                     << relay.fault_report() << s.peer.log();
  }
  ASSERT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
  report("SX to rx -c", seed, rx, sent ? "sent" : "failed", relay);
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, CrcOverANoisyLineEndsIntactOrFailsLoudly) {
  Station& receiver = add_station("receive");
  Station& sender = add_station("send");
  ASSERT_TRUE(receiver.start_daemon({"--com1", "pty"}));
  ASSERT_TRUE(sender.start_daemon({"--com1", "pty"}));
  std::thread receive([&] { receive_over_noise(receiver, seed_or_replay(11)); });
  std::thread send([&] { send_over_noise(sender, seed_or_replay(12)); });
  receive.join();
  send.join();
}

}  // namespace
}  // namespace quorin::test
