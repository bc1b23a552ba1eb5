// MODEM7 batches against a peer written from the published exchange (support/modem7_peer.h), on
// a quorincom pty line, both ways. The peer asks again only after ten seconds of silence, so a
// request that quorin swallows shows as a repeated request, and as ten seconds lost.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/modem7_peer.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

using Clock = std::chrono::steady_clock;

// In 128-byte blocks, 300 bytes leave a part block, 129 spill one byte into a second and 4096 fill
// exactly 32. README covers a name without an extension.
const std::vector<Modem7Peer::File> kFiles = {
    {"REPORT.TXT", random_bytes(300, 71)}, {"README", random_bytes(129, 72)}, {"DATA.BIN", random_bytes(4096, 73)}};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The two block checks run one after the other, each on a fresh station. quorin sends on the
// test's thread while the peer receives on another.
TEST_F(TransferInterop, SmToAModem7PeerAsksForEachNameAndFileOnce) {
  for (const bool crc : {true, false}) {
    SCOPED_TRACE(crc ? "CRC" : "checksum");
    Station& s = add_station(crc ? "sm-crc" : "sm-sum");
    ASSERT_TRUE(s.start_daemon({"--com1", "pty"}));
    std::vector<std::string> args{"-SM"};
    for (const auto& f : kFiles) {
      write_file(s.work / f.name, f.data);
      args.push_back(f.name);
    }
    Modem7Peer peer(s.line());
    ASSERT_TRUE(s.start_quorin(args)) << s.quorin.screen();
    // The peer starts asking only once quorin is at the first name, so a repeated request counts
    // against the batch and not against quorin's startup.
    ASSERT_TRUE(s.quorin.shows("Sending name")) << s.quorin.screen();
    const auto t0 = Clock::now();
    auto received = std::async(std::launch::async, [&] { return peer.receive_batch(crc); });
    // If this times out, the return still blocks in the std::async future's destructor until
    // receive_batch ends. peer is declared before the future, so it outlives the task that uses
    // it.
    ASSERT_EQ(received.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const Modem7Peer::Result r = received.get();
    std::printf("SM of %zu files to the MODEM7 peer (%s): %.1f s\n", kFiles.size(), crc ? "CRC" : "checksum",
                seconds_since(t0));
    EXPECT_TRUE(r.ok) << r.error << s.quorin.screen();
    EXPECT_EQ(r.repeated_requests, 0) << s.quorin.screen();
    // This must stop the test on a mismatch, because the loop below indexes r.files by kFiles'
    // count.
    ASSERT_EQ(r.files.size(), kFiles.size());
    for (size_t i = 0; i < kFiles.size(); ++i) {
      EXPECT_EQ(r.files[i].name, kFiles[i].name);
      EXPECT_TRUE(r.files[i].data == padded(kFiles[i].data)) << kFiles[i].name;
    }
    EXPECT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
    EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
  }
}

TEST_F(TransferInterop, RmFromAModem7PeerTakesEveryFileWithoutARepeatedRequest) {
  for (const char* command : {"-RMC", "-RM"}) {
    SCOPED_TRACE(command);
    Station& s = add_station(command + 1);
    ASSERT_TRUE(s.start_daemon({"--com1", "pty"}));
    Modem7Peer peer(s.line());
    // Here the peer is the sender and is started first, as the receiver makes the opening request
    // in this protocol. The clock starts before quorin does, so the printed time includes its
    // startup, unlike the SM figure.
    auto sent = std::async(std::launch::async, [&] { return peer.send_batch(kFiles); });
    const auto t0 = Clock::now();
    ASSERT_TRUE(s.start_quorin({command})) << s.quorin.screen();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const Modem7Peer::Result r = sent.get();
    std::printf("%s of %zu files from the MODEM7 peer: %.1f s\n", command + 1, kFiles.size(), seconds_since(t0));
    EXPECT_TRUE(r.ok) << r.error << s.quorin.screen();
    EXPECT_TRUE(back_in_terminal(s.quorin)) << s.quorin.screen();
    // MODEM7 passes on no exact length, so the received file is compared with the data filled up
    // to whole blocks.
    for (const auto& f : kFiles) EXPECT_TRUE(read_file(s.work / f.name) == padded(f.data)) << f.name;
    EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
  }
}

}  // namespace
}  // namespace quorin::test
