// SX and ST against a scripted receiver: the blocks on the line, the receiver's first request
// choosing the check, the answers that repeat or end a send, and the line mode around it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos_files.h"
#include "scripted_peers.h"
#include "transfer/transfer_line.h"
#include "transfer/xmodem_send.h"
#include "transfer_fixture.h"

namespace quorin::transfer::test {
namespace {

// Each test writes a file, puts a scripted peer on the fake line and queues its opening request
// before the command runs, because run() comes back only when the send is over. Whatever has to be
// seen or changed during a send therefore happens inside the peer's answer callback.
class SendTest : public TransferTest {
 protected:
  // Row 24 is the bottom one of the 25 screen rows, counted from 0.
  std::string notice() const { return vm.row_text(24); }
};

// 300 bytes are two full blocks and 44 bytes of a third, which leaves 128 - 44 = 84 bytes of
// padding.
TEST_F(SendTest, A300ByteFileGoesInThreeChecksumBlocksThePaddingOfTheLastIsSub) {
  const auto data = pattern(300);
  write("F300.BIN", data);
  ReceiverPeer peer(fake_line, false);
  peer.open();
  std::string first_notice;
  // Called when a whole block has arrived and before its answer is queued, so the notice is caught
  // as it stood while block 1 was out.
  peer.answer = [&](size_t i, const Block&) {
    if (i == 0) first_notice = notice();
    return bytes({ascii::kAck});
  };
  EXPECT_EQ(run("SX " + dos("F300.BIN")), core::kStatusDone);
  ASSERT_EQ(peer.blocks.size(), 3u);
  std::vector<uint8_t> got;
  for (size_t i = 0; i < 3; ++i) {
    const Block& b = peer.blocks[i];
    EXPECT_EQ(b.start, ascii::kSoh);
    EXPECT_EQ(b.number, i + 1);
    EXPECT_EQ(b.complement, 255 - (i + 1));
    EXPECT_TRUE(b.sum_ok()) << i;
    got.insert(got.end(), b.data.begin(), b.data.end());
  }
  // Compares the file's 300 bytes only; the 384 received include the padding, which the next check
  // counts.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
  EXPECT_EQ(std::count(got.begin() + 300, got.end(), ascii::kSub), 84);
  EXPECT_EQ(peer.eots, 1);
  EXPECT_NE(first_notice.find("Sending block #   1 of    3, Error #   0, Total Errors   0."), std::string::npos)
      << first_notice;
  EXPECT_FALSE(core::program_state().transfer_active);
}

TEST_F(SendTest, OnAFastLineTheBlockNoticeIsRedrawnOnceAFrameButAtOnceForAnError) {
  write("F640.BIN", pattern(640));
  ReceiverPeer peer(fake_line, false);
  peer.open();
  // The answers take no time at all, so every block falls within the first one's frame.
  peer.answer_after_ticks = 0;
  std::vector<std::string> notices;
  // Index 2 is the first sending of block 3. Its NAK brings the block again as index 3, so five
  // blocks give six notices, and indexes 4 and 5 are blocks 4 and 5.
  peer.answer = [&](size_t i, const Block&) {
    notices.push_back(notice());
    return bytes({i == 2 ? ascii::kNak : ascii::kAck});
  };
  EXPECT_EQ(run("SX " + dos("F640.BIN")), core::kStatusDone);
  ASSERT_EQ(notices.size(), 6u);
  // What is shown may lag behind the block on the line: blocks 2 and 3 still read 1, and block 5
  // still reads 4. The repeat of block 3 must show its own number and error at once.
  const char* shown[] = {"#   1 of    5, Error #   0", "#   1 of    5, Error #   0", "#   1 of    5, Error #   0",
                         "#   3 of    5, Error #   1", "#   4 of    5, Error #   0", "#   4 of    5, Error #   0"};
  for (size_t i = 0; i < notices.size(); ++i) {
    EXPECT_NE(notices[i].find(shown[i]), std::string::npos) << i << ": " << notices[i];
  }
}

TEST_F(SendTest, TheFirstRequestChoosesTheCheckForTheWholeFile) {
  struct Case {
    const char* name;
    bool crc;
    bool silent;  // the receiver never asks
  } cases[] = {{"NAK gives checksum blocks", false, false},
               {"C gives CRC blocks", true, false},
               {"600 units of silence give CRC blocks", true, true}};
  write("F256.BIN", pattern(256));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer measures a block by its own crc flag, two check bytes or one, so the flag must
    // match what the program is expected to choose, also when the peer never asks. Each new peer
    // takes over the line's responder from the one before.
    ReceiverPeer peer(fake_line, c.crc);
    if (!c.silent) peer.open();
    const uint64_t start = ticks();
    EXPECT_EQ(run("SX " + dos("F256.BIN")), core::kStatusDone);
    ASSERT_EQ(peer.blocks.size(), 2u) << "a multiple of 128 has no padding block";
    for (const Block& b : peer.blocks) EXPECT_TRUE(c.crc ? b.crc_ok() : b.sum_ok());
    if (c.silent) {
      EXPECT_GE(ticks() - start, 1201u) << "block 1 waited out the 600 units";
    }
  }
}

TEST_F(SendTest, TheHeaderBlockCarriesLengthDateAndNameAndEndsInTheSumAlsoInCrcMode) {
  write("REPORT.TXT", pattern(300));
  // Packed DOS date, then time: years since 1980 times 512, month times 32, day; hours times 2048,
  // minutes times 32, seconds halved. This is 17 May 2024, 13:45:20, the final 10 standing for 20
  // seconds.
  platform::set_file_time(dos("REPORT.TXT"), (2024 - 1980) * 512 + 5 * 32 + 17, 13 * 2048 + 45 * 32 + 10);
  ReceiverPeer direct(fake_line, true);
  direct.open();
  const std::string directory = folder_.string() + "/";
  // send_file gets its file from transfer_state().found, so the search has to come first.
  ASSERT_TRUE(find_file(dos("REPORT.TXT").c_str(), true, 0));
  EXPECT_TRUE(send_file({.directory = directory.c_str(), .file = transfer_state().found, .with_header = true}));
  // The header block and three data blocks for 300 bytes.
  ASSERT_EQ(direct.blocks.size(), 4u);
  const Block& h = direct.blocks[0];
  EXPECT_EQ(h.start, ascii::kSyn);
  EXPECT_EQ(h.number, 0);
  EXPECT_EQ(h.complement, 0xFF);
  EXPECT_TRUE(h.sum_ok()) << "the header block ends in the 8-bit sum";
  // The length is stored low byte first: 300 is 0x012C, so the bytes are 0x2C, 0x01, 0, 0.
  EXPECT_EQ(h.data[0] | h.data[1] << 8 | h.data[2] << 16 | h.data[3] << 24, 300);
  EXPECT_EQ(h.data[4] | h.data[5] << 8, 13 * 2048 + 45 * 32 + 10);
  EXPECT_EQ(h.data[6] | h.data[7] << 8, (2024 - 1980) * 512 + 5 * 32 + 17);
  EXPECT_STREQ(reinterpret_cast<const char*>(&h.data[8]), "REPORT.TXT");
  EXPECT_EQ(h.data[24], 2);
  // Six characters and their NUL take bytes 25 to 31, so the zero fill checked next starts at 32.
  EXPECT_STREQ(reinterpret_cast<const char*>(&h.data[25]), "QUORIN");
  for (size_t i = 32; i < 128; ++i) EXPECT_EQ(h.data[i], 0);
  for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(direct.blocks[i].crc_ok());
  EXPECT_EQ(direct.blocks[1].number, 1);
}

TEST_F(SendTest, ARemoteCallerReadsTheSendNoticesUnlessItIsABatch) {
  core::program_state().remote_active = true;
  write("F.BIN", pattern(10));
  ReceiverPeer peer(fake_line, true);
  peer.open();
  EXPECT_EQ(run("SX " + dos("F.BIN")), core::kStatusDone);
  const std::string sent(fake_line.sent.begin(), fake_line.sent.end());
  const std::string opening = "SEND: " + dos("F.BIN") + " open, ready to send    1 blocks.\r\n";
  // Position 0 means the notice went out ahead of everything else, the first block included.
  EXPECT_EQ(sent.find(opening), 0u) << sent;
  EXPECT_NE(sent.find("SEND: Successfull Transfer\r\n"), std::string::npos);
}

TEST_F(SendTest, BlockNumbersWrapFrom255To0) {
  write("BIG.BIN", pattern(257 * 128));
  ReceiverPeer peer(fake_line, true);
  peer.open();
  EXPECT_EQ(run("SX " + dos("BIG.BIN")), core::kStatusDone);
  ASSERT_EQ(peer.blocks.size(), 257u);
  // Index 254 is the 255th block. The next is 256, which is 0 in the one-byte number field, and
  // the one after it is 1 again.
  EXPECT_EQ(peer.blocks[254].number, 255);
  EXPECT_EQ(peer.blocks[255].number, 0);
  EXPECT_EQ(peer.blocks[256].number, 1);
}

TEST_F(SendTest, MoreThan65535BlocksStayDataBlocks) {
  write("HUGE.BIN", pattern(65537 * 128));
  ReceiverPeer peer(fake_line, true);
  peer.open();
  EXPECT_EQ(run("SX " + dos("HUGE.BIN")), core::kStatusDone);
  ASSERT_EQ(peer.blocks.size(), 65537u);
  // Index 65535 is block 65536, the first whose number is 0 in 16 bits. Had it gone out with a
  // header's SYN, the peer would have taken one check byte for it and crc_ok would fail.
  const Block& b = peer.blocks[65535];
  EXPECT_EQ(b.start, ascii::kSoh) << "the shown count wraps to 0; the block is no header block";
  EXPECT_TRUE(b.crc_ok());
}

TEST_F(SendTest, AnswersRepeatOrEndTheSend) {
  struct Case {
    const char* name;
    std::vector<uint8_t> answer_to_first;  // the receiver's answer to block 1
    // Further answers are ACKs. The file has two blocks, so three NAKs make 2 + 3 = 5 sent; 100
    // merely outlasts the limit, which lets block 1 go once and then ten times more.
    int repeats;                          // how often block 1 is answered so
    core::CommandStatus status;
    size_t blocks_sent;
    int cans_sent;
  } cases[] = {
      {"a single CAN repeats the block", {ascii::kCan}, 1, core::kStatusDone, 3, 0},
      {"a NAK repeats the block", {ascii::kNak}, 3, core::kStatusDone, 5, 0},
      {"CAN CAN ends the send, nothing sent back", {ascii::kCan, ascii::kCan}, 1, core::kStatusFailed, 1, 0},
      {"ten failed answers end it without CAN", {ascii::kNak}, 100, core::kStatusFailed, 11, 0},
  };
  write("F256.BIN", pattern(256));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_line.sent.clear();
    ReceiverPeer peer(fake_line, true);
    peer.open();
    int left = c.repeats;
    peer.answer = [&](size_t, const Block&) {
      if (left > 0) {
        --left;
        return c.answer_to_first;
      }
      return bytes({ascii::kAck});
    };
    EXPECT_EQ(run("SX " + dos("F256.BIN")), c.status);
    EXPECT_EQ(peer.blocks.size(), c.blocks_sent);
    EXPECT_EQ(peer.cans, c.cans_sent);
  }
}

TEST_F(SendTest, EscAndADroppedCarrierCancelWithTwoCans) {
  write("F.BIN", pattern(1000));
  for (const bool carrier : {false, true}) {
    SCOPED_TRACE(carrier ? "carrier drop" : "ESC");
    fake_line.sent.clear();
    fake_line.carrier = 1;
    // Carrier is set as present on the fake line and in the program's own line state, so that
    // losing it later is a change.
    serial::line_state().carrier_state = 1;
    ReceiverPeer peer(fake_line, true);
    peer.open();
    peer.answer = [&](size_t i, const Block&) {
      // The third of eight blocks gets no answer, so the send is still waiting in the middle of
      // the file when the key or the carrier drop comes.
      if (i == 2) {
        if (carrier) {
          fake_line.carrier_at(0, 1);
        } else {
          // The BIOS key word for ESC: scan code 0x01 in the high byte, ASCII 0x1B in the low one.
          keyboard.push(0x011B);
        }
        return std::vector<uint8_t>{};
      }
      return bytes({ascii::kAck});
    };
    EXPECT_EQ(run("SX " + dos("F.BIN")), core::kStatusFailed);
    EXPECT_EQ(peer.cans, 2);
    // An EOT here would tell the receiver that the part it holds is the complete file.
    EXPECT_EQ(peer.eots, 0);
  }
}

TEST_F(SendTest, AFileThatShrinksWhileSentFailsWithTwoCans) {
  write("SHRINK.BIN", pattern(10000));
  ReceiverPeer peer(fake_line, true);
  peer.open();
  peer.answer = [&](size_t i, const Block&) {
    // The cut comes after block 1 has arrived, when the send has already begun on 10000 bytes; the
    // new end, 200, lies inside block 2.
    if (i == 0) fs::resize_file(folder_ / "SHRINK.BIN", 200);
    return bytes({ascii::kAck});
  };
  EXPECT_EQ(run("SX " + dos("SHRINK.BIN")), core::kStatusFailed);
  EXPECT_EQ(peer.cans, 2);
  EXPECT_EQ(peer.eots, 0) << "never passed off as a whole file";
}

TEST_F(SendTest, EmptyFilesAndMissingNames) {
  write("EMPTY.BIN", {});
  // No open() here: the peer never asks for a block, so the EOT cannot be a reply to a request.
  ReceiverPeer peer(fake_line, true);
  EXPECT_EQ(run("SX " + dos("EMPTY.BIN")), core::kStatusFailed);
  EXPECT_EQ(fake_line.sent, bytes({ascii::kEot})) << "EOT at once, before any request";

  EXPECT_EQ(run("SX"), core::kStatusFailed);
  EXPECT_EQ(run("SX " + dos("NONE*.BIN")), core::kStatusFailed);
  // Two boxes for three failed commands: the empty file fails without one.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"\nCannot send.\nFilename not specified.\n", "\nFile Not Found.\n"}));
  EXPECT_FALSE(core::program_state().transfer_active);
}

TEST_F(SendTest, TheLineIsEightBitsNoParityDuringTheSendAndTheSessionsAfter) {
  // The session's values go into the settings as well as onto the line, so both agree before the
  // send and 2 is what must be back afterwards.
  core::active_settings().parity = 2;
  core::active_settings().word_length = 2;
  fake_line.parity = 2;
  fake_line.word_length = 2;
  write("F.BIN", pattern(10));
  ReceiverPeer peer(fake_line, false);
  peer.open();
  std::pair<int, int> during{};
  peer.answer = [&](size_t, const Block&) {
    // Word length first, then parity, read while a block is waiting for its answer.
    during = {fake_line.word_length, fake_line.parity};
    return bytes({ascii::kAck});
  };
  EXPECT_EQ(run("SX " + dos("F.BIN")), core::kStatusDone);
  EXPECT_EQ(during, std::make_pair(3, 4));
  EXPECT_EQ(fake_line.word_length, 2);
  EXPECT_EQ(fake_line.parity, 2);
  // Calls in a row are harmless.
  enter_transfer_line();
  // The second enter finds the line already in transfer mode and must not take that for the
  // session's mode, or the word length would not be 2 again at the end.
  enter_transfer_line();
  leave_transfer_line();
  leave_transfer_line();
  EXPECT_EQ(fake_line.word_length, 2);
}

}  // namespace
}  // namespace quorin::transfer::test
