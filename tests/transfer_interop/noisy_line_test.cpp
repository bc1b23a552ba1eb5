// CRC transfers over a line that corrupts, drops or inserts about one byte in 2000 (the relay
// between quorincom's pty line and the pseudo-terminal lrzsz sits on): the file arrives intact or
// the transfer fails loudly, and a failed receive leaves no file. QUORIN_NOISE_SEED=n replays a
// seed that a failure printed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/line_relay.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

constexpr unsigned kOneFaultIn = 2000;
constexpr size_t kFileSize = 6000;

struct NoisyRun {
  const char* name;
  bool quorin_receives;
  uint64_t seed;
  friend void PrintTo(const NoisyRun& r, std::ostream* os) { *os << r.name; }
};

uint64_t seed_of(const NoisyRun& run) {
  const char* replay = std::getenv("QUORIN_NOISE_SEED");
  return replay != nullptr ? std::strtoull(replay, nullptr, 10) : run.seed;
}

class NoisyLine : public TransferTest, public ::testing::WithParamInterface<NoisyRun> {};

TEST_P(NoisyLine, EndsIntactOrFailsLoudly) {
  const NoisyRun& run = GetParam();
  const uint64_t seed = seed_of(run);
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd line(daemon_.pty_of(1));
  PtyPair far;
  LineRelay relay(line.fd(), far.master, {seed, kOneFaultIn});
  const Bytes data = random_bytes(kFileSize, static_cast<uint32_t>(seed));
  const std::string name = "NOISY.BIN";

  if (run.quorin_receives) {
    write_file(far_ / name, data);
    ASSERT_TRUE(peer_.start("sx", {name}, far.name, far_));
    ASSERT_TRUE(quorin_.start(home_, work_, {"-RXC", name}));
    const int sx = peer_.wait(120.0);
    // A receive still waiting for a sender that gave up is what ESC is for.
    if (!back_in_terminal(quorin_, 20.0)) quorin_.type("\x1b");
    ASSERT_TRUE(back_in_terminal(quorin_)) << quorin_.screen() << relay.fault_report();
    const bool kept = fs::exists(work_ / name);
    if (kept) {
      const Bytes got = read_file(work_ / name);
      EXPECT_TRUE(got == padded(data)) << "a damaged file was kept: " << difference(got, padded(data)) << "\n"
                                       << relay.fault_report();
    }
    RecordProperty("outcome", kept ? "received" : "failed, file deleted");
    std::printf("seed %llu: sx status %d, %s; %s", static_cast<unsigned long long>(seed), sx,
                kept ? "received intact" : "failed, file deleted", relay.fault_report().c_str());
  } else {
    write_file(work_ / name, data);
    quorin_.watch("SEND: Successfull Transfer");
    quorin_.watch("SEND: Failed");
    ASSERT_TRUE(quorin_.start(home_, work_, {"-SX", name}));
    ASSERT_TRUE(quorin_.shows("ready to send")) << quorin_.screen();
    ASSERT_TRUE(peer_.start("rx", {"-c", name}, far.name, far_));
    const int rx = peer_.wait(120.0);
    const auto ended = [&] { return quorin_.seen("SEND: Successfull Transfer") || quorin_.seen("SEND: Failed"); };
    if (!eventually(ended, 40.0)) quorin_.type("\x1b");
    ASSERT_TRUE(eventually(ended, 10.0)) << quorin_.screen() << relay.fault_report();
    const bool success = quorin_.seen("SEND: Successfull Transfer");
    if (success) {
      const Bytes got = read_file(far_ / name);
      EXPECT_TRUE(got == padded(data)) << "reported sent, but rx got " << difference(got, padded(data)) << "\n"
                                       << relay.fault_report() << peer_.log();
    }
    ASSERT_TRUE(back_in_terminal(quorin_)) << quorin_.screen();
    std::printf("seed %llu: rx status %d, %s; %s", static_cast<unsigned long long>(seed), rx,
                success ? "sent" : "failed", relay.fault_report().c_str());
  }
  EXPECT_TRUE(quorin_.quit()) << quorin_.screen();
}

INSTANTIATE_TEST_SUITE_P(Seeded, NoisyLine,
                         ::testing::Values(NoisyRun{"RxcFromSx", true, 11}, NoisyRun{"SxToRxCrc", false, 12}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorin::test
