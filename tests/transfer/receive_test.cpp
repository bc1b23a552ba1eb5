// RX and RXC against a scripted sender: where the file goes, what is written, the header block,
// repeated and damaged blocks, cancellations and the file that is there already.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos_files.h"
#include "scripted_peers.h"
#include "support/file_limit.h"
#include "transfer_fixture.h"

namespace quorin::transfer::test {
namespace {

// Runs RX and RXC against a scripted sender and checks what ends up on disk and what the receiver
// answered. receive() puts a new SenderPeer on fake_line, installs the test's changes to its
// frames and then runs the command, so the exchange is over when it returns. The peer stays in
// peer_ for the checks afterwards and its counts start fresh with each receive(), whereas
// fake_line.sent and boxes_ go on collecting until a test clears them. Tests that need other peer
// settings, or no sender at all, skip receive() and call run() themselves.
class ReceiveTest : public TransferTest {
 protected:
  // Runs `command` against a sender of `file`; the sender's NAK/C answers go through `mutate`.
  core::CommandStatus receive(const std::string& command, const PeerFile& file,
                              std::function<void(size_t, size_t, int, std::vector<uint8_t>&)> mutate = {}) {
    // The new peer is constructed before the assignment destroys the old one, so for a moment both
    // exist. A peer destructor that unhooked the line would therefore unhook the new peer.
    peer_ = std::make_unique<SenderPeer>(fake_line, std::vector<PeerFile>{file}, false);
    // Has to be in place before run(), or the first frame would go out unchanged. The callback
    // gets the file index, the frame index counted from 0, the attempt counted from 0 and the
    // frame's bytes, which it may alter, shorten or empty.
    peer_->mutate = std::move(mutate);
    return run(command);
  }
  std::unique_ptr<SenderPeer> peer_;
};

TEST_F(ReceiveTest, WritesWholeBlocksWithoutAHeaderAndTheExactLengthWithOne) {
  const auto data = pattern(300);
  for (const bool crc : {false, true}) {
    for (const bool header : {false, true}) {
      SCOPED_TRACE(std::string(crc ? "RXC" : "RX") + (header ? " with header" : ""));
      // The file from the pass before would bring up the question whether to erase it.
      fs::remove(folder_ / "OUT.BIN");
      // Time and date are in DOS format. The time is 10:20:08, since seconds are stored halved:
      // 20480 + 640 + 4 = 21124. The date is 9 July 2023, with years counted from 1980: 22016 +
      // 224 + 9 = 22249.
      PeerFile f{"", data, header, 10 * 2048 + 20 * 32 + 4, (2023 - 1980) * 512 + 7 * 32 + 9};
      EXPECT_EQ(receive(std::string(crc ? "RXC " : "RX ") + dos("OUT.BIN"), f), core::kStatusDone);
      const auto got = read("OUT.BIN");
      // ASSERT, because the padding count below starts at byte 300 and needs at least that many.
      ASSERT_EQ(got.size(), header ? 300u : 384u);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
      // Three blocks hold 384 bytes, so 84 bytes of SUB padding follow the data. With a header the
      // file ends at 300 and the range is empty.
      EXPECT_EQ(std::count(got.begin() + 300, got.end(), ascii::kSub), header ? 0 : 84);
      // The first byte the receiver sends chooses the check: C asks for a CRC, NAK for a checksum.
      EXPECT_EQ(peer_->received.front(), crc ? kCrcRequest : ascii::kNak);
      uint16_t date = 0, time = 0;
      ASSERT_TRUE(platform::get_file_time(dos("OUT.BIN"), date, time));
      if (header) {
        EXPECT_EQ(date, f.date);
        EXPECT_EQ(time, f.time);
      }
    }
  }
  EXPECT_FALSE(core::program_state().transfer_active);
}

TEST_F(ReceiveTest, TheHeaderLimitsWhatIsWritten) {
  struct Case {
    const char* name;
    uint32_t announced;
    size_t written;
  } cases[] = {
      {"0 bytes announced leaves an empty file", 0, 0},
      {"a length inside the second block cuts it", 200, 200},
      {"3 GB announced is not negative: every block is written", 3'000'000'000u, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / "OUT.BIN");
    PeerFile f{"", pattern(300), true};
    // Makes the header disagree with the 300 bytes really sent. With 200 announced, block 1 is
    // written whole, 72 bytes of block 2 follow and block 3 is dropped. As a signed 32-bit number
    // 3,000,000,000 would be -1,294,967,296, and a comparison with that would write nothing.
    f.announced = c.announced;
    EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), f), core::kStatusDone);
    EXPECT_EQ(read("OUT.BIN").size(), c.written);
  }
}

TEST_F(ReceiveTest, DamagedAndRepeatedBlocksAreAnsweredAndTheFileStaysWhole) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;  // to block 2's first try
    int naks;                                           // answers with NAK
  } cases[] = {
      {"wrong complement", [](std::vector<uint8_t>& f) { f[2] ^= 1; }, 1},
      {"wrong CRC", [](std::vector<uint8_t>& f) { f.back() ^= 0x40; }, 1},
      {"a data byte changed", [](std::vector<uint8_t>& f) { f[50] ^= 0x80; }, 1},
      {"wrong block number", [](std::vector<uint8_t>& f) {
         // 7 and 248 add up to 255, so the complement is right, and the CRC covers only the data.
         // The block number alone is wrong.
         f[1] = 7;
         f[2] = 248;
       }, 1},
      {"cut short", [](std::vector<uint8_t>& f) { f.resize(60); }, 1},
      {"garbage before the block", [](std::vector<uint8_t>& f) { f.insert(f.begin(), {'x', 'y'}); }, 1},
  };
  const auto data = pattern(3 * 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / "OUT.BIN");
    EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), PeerFile{"", data},
                      [&](size_t, size_t frame, int attempt, std::vector<uint8_t>& f) {
                        // Frame 1 is the second block, as no header is sent. Only the first try is
                        // damaged, so the repeat arrives whole and a single NAK is enough.
                        if (frame == 1 && attempt == 0) c.damage(f);
                      }),
              core::kStatusDone);
    EXPECT_EQ(read("OUT.BIN"), data);
    // RXC opens with C, so the NAKs counted here are answers to blocks and not the opening
    // request.
    EXPECT_EQ(std::count(peer_->received.begin(), peer_->received.end(), ascii::kNak), c.naks);
  }
}

TEST_F(ReceiveTest, ABlockSentAgainBecauseItsAckWasLostIsAcknowledgedAndDropped) {
  const auto data = pattern(3 * 128);
  // Builds the peer by hand because lose_ack_of_frame has to be set between its construction and
  // the run.
  peer_ = std::make_unique<SenderPeer>(fake_line, std::vector<PeerFile>{PeerFile{"", data}}, false);
  peer_->lose_ack_of_frame = 0;
  EXPECT_EQ(run("RXC " + dos("OUT.BIN")), core::kStatusDone);
  EXPECT_EQ(read("OUT.BIN"), data);
  EXPECT_EQ(std::count(peer_->received.begin(), peer_->received.end(), ascii::kNak), 0) << "no error counted";
}

TEST_F(ReceiveTest, BlockNumbersWrapFrom255To0) {
  // Numbering starts at 1, so block 256 carries number 0 and block 257 carries 1 again. That last
  // block must be written, not dropped as a repeat of the first.
  const auto data = pattern(257 * 128);
  EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), PeerFile{"", data}), core::kStatusDone);
  EXPECT_EQ(read("OUT.BIN"), data);
}

TEST_F(ReceiveTest, FailuresDeleteThePartialFile) {
  struct Case {
    const char* name;
    std::function<void(size_t, int, std::vector<uint8_t>&)> mutate;  // frame, attempt, bytes
    bool esc;
    int cans_back;  // CANs the receiver sends
  } cases[] = {
      {"the sender cancels with CAN CAN", [](size_t frame, int, std::vector<uint8_t>& f) {
         if (frame == 1) f = {ascii::kCan, ascii::kCan};
       }, false, 0},
      {"ten tries of a bad block", [](size_t frame, int, std::vector<uint8_t>& f) {
         if (frame == 1) f[3] ^= 1;
       }, false, 2},
      {"ESC", {}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_line.sent.clear();
    if (c.esc) keyboard.push(0x011B);
    // 1000 bytes make eight blocks, so trouble at the second comes with one block already accepted
    // and more to follow.
    EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), PeerFile{"", pattern(1000)},
                      [&](size_t, size_t frame, int attempt, std::vector<uint8_t>& f) {
                        // The ESC case has no function, and calling an empty std::function throws.
                        if (c.mutate) c.mutate(frame, attempt, f);
                      }),
              core::kStatusFailed);
    EXPECT_FALSE(fs::exists(folder_ / "OUT.BIN"));
    // A sender that cancelled is not cancelled back. In the other two cases the receiver gives up
    // and has to tell it with two CANs.
    EXPECT_EQ(peer_->cans, c.cans_back);
  }
}

TEST_F(ReceiveTest, ASilentSenderIsAskedSixTimesInTheChosenModeThenCancelled) {
  for (const bool crc : {false, true}) {
    fake_line.sent.clear();
    // No peer is attached, so nothing ever answers.
    EXPECT_EQ(run(std::string(crc ? "RXC " : "RX ") + dos("OUT.BIN")), core::kStatusFailed);
    const uint8_t ask = crc ? kCrcRequest : ascii::kNak;
    const std::vector<uint8_t> expected = {ask, ask, ask, ask, ask, ask, ascii::kCan, ascii::kCan};
    EXPECT_EQ(fake_line.sent, expected) << "no fall-back from C to NAK";
    EXPECT_FALSE(fs::exists(folder_ / "OUT.BIN"));
  }
}

TEST_F(ReceiveTest, ADroppedCarrierEndsTheReceive) {
  fake_line.carrier = 1;
  // The recorded state has to start as present, like the line itself, for the change to 0 at tick
  // 200 to count as a drop.
  serial::line_state().carrier_state = 1;
  fake_line.carrier_at(0, 200);
  EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), PeerFile{"", pattern(1000)},
                    [](size_t, size_t frame, int, std::vector<uint8_t>& f) {
                      if (frame == 2) f.clear();  // the far end goes quiet
                    }),
            core::kStatusFailed);
  EXPECT_FALSE(fs::exists(folder_ / "OUT.BIN"));
}

TEST_F(ReceiveTest, WhereTheFileGoes) {
  // The receive path is put in front of bare names only. The two cases after the first give a
  // directory and a drive, and must not land in IN.
  std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/IN/", folder_.c_str());
  fs::create_directories(folder_ / "IN");
  EXPECT_EQ(receive("RX FOO.TXT", PeerFile{"", pattern(10)}), core::kStatusDone);
  EXPECT_EQ(read("IN/FOO.TXT").size(), 128u);
  EXPECT_EQ(receive("RX " + dos("BAR.TXT"), PeerFile{"", pattern(10)}), core::kStatusDone)
      << "a name with a directory is used as given";
  EXPECT_EQ(read("BAR.TXT").size(), 128u);

  fs::create_directories(folder_ / "DRIVE");
  // Maps drive A: to a folder of the test. It is removed again right after the receive so that it
  // does not leak into other tests.
  setenv("QUORIN_DRIVE_A", (folder_ / "DRIVE").c_str(), 1);
  EXPECT_EQ(receive("RX A:FOO.TXT", PeerFile{"", pattern(10)}), core::kStatusDone) << "a drive is used as given";
  unsetenv("QUORIN_DRIVE_A");
  EXPECT_EQ(read("DRIVE/FOO.TXT").size(), 128u);

  boxes_.clear();
  // The path has 40 characters, and with the 95 of the name the result would be 135.
  std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s", ("C:\\" + std::string(36, 'P') + "\\").c_str());
  EXPECT_EQ(run("RX " + std::string(95, 'A')), core::kStatusFailed) << "never cut into another name";
  EXPECT_EQ(boxes_, std::vector<std::string>{"\nFile name too long.\n"});
  EXPECT_EQ(run("RXC"), core::kStatusFailed);
  EXPECT_EQ(boxes_.back(), "\nRXC: Must specify filename.\n");
}

TEST_F(ReceiveTest, AnExistingFileIsErasedOnlyWhenTheUserSaysSo) {
  write("OLD.TXT", {'o', 'l', 'd'});
  // The box is answered with no until answer_yes_ is set, so the command fails and the old three
  // bytes stay.
  EXPECT_EQ(receive("RX " + dos("OLD.TXT"), PeerFile{"", pattern(10)}), core::kStatusFailed);
  EXPECT_EQ(read("OLD.TXT"), bytes({'o', 'l', 'd'}));
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "\n" + dos("OLD.TXT") + " exists - erase?");
  answer_yes_ = true;
  EXPECT_EQ(receive("RX " + dos("OLD.TXT"), PeerFile{"", pattern(10)}), core::kStatusDone);
  EXPECT_EQ(read("OLD.TXT").size(), 128u);
}

TEST_F(ReceiveTest, WithNobodyToAskAnExistingFileGetsTheNextFreeName) {
  core::program_state().command_file_active = true;
  write("FOO.TXT", {'1'});
  EXPECT_EQ(receive("RX " + dos("FOO.TXT"), PeerFile{"", pattern(10)}), core::kStatusDone);
  EXPECT_EQ(read("FOO.TXT"), bytes({'1'}));
  // The last character of the extension is replaced, first by $ and then by the digits from 0.
  EXPECT_EQ(read("FOO.TX$").size(), 128u);
  EXPECT_NE(screen_text().find("Name changed to " + dos("FOO.TX$")), std::string::npos) << screen_text();

  EXPECT_EQ(receive("RX " + dos("FOO.TXT"), PeerFile{"", pattern(20)}), core::kStatusDone);
  EXPECT_EQ(read("FOO.TX$").size(), 128u) << "the renamed file is not overwritten";
  EXPECT_EQ(read("FOO.TX0").size(), 128u);

  // FOO.TX$ and FOO.TX0 exist from the two receives above. With 1 to 9 added, every replacement
  // name is taken.
  for (char c = '1'; c <= '9'; ++c) write(std::string("FOO.TX") + c, {'x'});
  boxes_.clear();
  fake_line.sent.clear();
  const uint64_t before = ticks();
  EXPECT_EQ(receive("RX " + dos("FOO.TXT"), PeerFile{"", pattern(20)}), core::kStatusFailed);
  EXPECT_TRUE(boxes_.empty()) << "a box would close before anyone read it";
  EXPECT_NE(screen_text().find("No free name for " + dos("FOO.TXT")), std::string::npos) << screen_text();
  // The sender hears at once that nothing will be received, not after its first wait.
  EXPECT_EQ(fake_line.sent, bytes({platform::ascii::kCan, platform::ascii::kCan}));
  EXPECT_LT(ticks() - before, 100u);
  EXPECT_EQ(read("FOO.TX9"), bytes({'x'}));
  EXPECT_EQ(read("FOO.TXT"), bytes({'1'}));
}

TEST_F(ReceiveTest, ARemoteCallerReadsTheOpeningAndTheResult) {
  core::program_state().remote_active = true;
  // Messages now go out on the same line as the protocol bytes, so fake_line.sent holds both in
  // order, and the opening text has to come before the first C.
  core::program_state().output_mask = core::kChannelLocal | core::kChannelRemote;
  EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), PeerFile{"", pattern(10)}), core::kStatusDone);
  const std::string sent(fake_line.sent.begin(), fake_line.sent.end());
  EXPECT_EQ(sent.find("File open ready to receive\r\n"), 0u) << "before the first request";
  // The closing message is 24 characters long, including the CR LF at both ends.
  EXPECT_EQ(sent.substr(sent.size() - 24), "\r\nSuccessful Transfer.\r\n");

  write("OUT.BIN", {'1'});
  fake_line.sent.clear();
  // A remote caller is not asked about the existing file either, and gets the next free name as a
  // command file does.
  EXPECT_EQ(receive("RXC " + dos("OUT.BIN"), PeerFile{"", pattern(10)}), core::kStatusDone);
  const std::string renamed(fake_line.sent.begin(), fake_line.sent.end());
  EXPECT_EQ(renamed.find("Name changed to " + dos("OUT.BI$") + "\r\n"), 0u) << renamed;
  EXPECT_EQ(read("OUT.BIN"), bytes({'1'}));
}

TEST_F(ReceiveTest, AFullDiskIsAWriteErrorAndThePartialFileGoes) {
  // The 20000 bytes need 157 blocks, but the limit of 5000 is reached inside the 40th, well after
  // the transfer has started. The conditions are joined into one result because the helper takes a
  // function that returns bool.
  EXPECT_TRUE(quorin::test::holds_with_file_limit(5000, [&] {
    const core::CommandStatus status = receive("RXC " + dos("OUT.BIN"), PeerFile{"", pattern(20000)});
    return status == core::kStatusFailed && !fs::exists(folder_ / "OUT.BIN") && peer_->cans == 2 &&
           boxes_ == std::vector<std::string>{"\nWrite error: " + dos("OUT.BIN") + " not received.\n"};
  }));
}

}  // namespace
}  // namespace quorin::transfer::test
