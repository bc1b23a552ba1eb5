// MODEM7 and TELINK batches against scripted peers: the names on the line, their checksum, the
// end of a batch, names that cannot be written, and the CRC and checksum arithmetic they share.
#include <gtest/gtest.h>

#include <cstring>

#include "core/program_state.h"
#include "scripted_peers.h"
#include "terminal/capture.h"
#include "transfer/crc16.h"
#include "transfer/receive_names.h"
#include "transfer_fixture.h"

namespace quorin::transfer::test {
namespace {

// Checks batch transfers at two levels. The CRC, checksum and name functions are called directly
// with known values, while the BatchTest cases run whole SM, ST, RM, RTC and RMC commands over
// fake_line and judge them by status, bytes sent, files, boxes and screen text. A scripted peer
// has to be set up before run(), since the whole exchange takes place inside that call. Tests
// without a peer leave the far end silent or give it a few bytes arranged in advance.
class BatchTest : public TransferTest {};

TEST(CheckValues, CrcAndSums) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc16_of(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())), 0x31C3);
  const std::array<uint8_t, 128> zeros{};
  // With a start value of 0 and no final inversion, zero bytes leave the CRC at 0. A different
  // start value would show here.
  EXPECT_EQ(crc16_of(zeros), 0);
  // A run gives what its bytes give one at a time, from any start value and at any length.
  std::vector<uint8_t> data(300);
  // The fixed seed makes the data the same on every run, so a failing length can be reproduced.
  // The unsigned arithmetic wraps by definition, and the shift takes the upper bits because the
  // low bits of such a generator repeat quickly.
  uint32_t seed = 7;
  for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  // Tries every length from 0 to 40, where a run shorter than a table step or with an odd tail
  // would go wrong, then jumps by 37: 77, 114 and so on up to 299.
  for (size_t length = 0; length <= data.size(); length += length < 40 ? 1 : 37) {
    for (const uint16_t start : {uint16_t{0}, uint16_t{0xA5C3}}) {
      uint16_t bytewise = start;
      for (size_t i = 0; i < length; ++i) bytewise = crc16_add(bytewise, data[i]);
      EXPECT_EQ(crc16_add(start, std::span(data.data(), length)), bytewise) << length;
    }
  }
  Block ones;
  ones.data.fill(0xFF);
  // 128 bytes of 0xFF add up to 32640, which is 0x7F80. Only the low byte counts, so the check
  // byte is 0x80.
  ones.check = {0x80};
  EXPECT_TRUE(ones.sum_ok());
}

TEST(Modem7Names, ElevenCharactersAndTheChecksum) {
  struct Case {
    const char* name;
    const char* eleven;
  } cases[] = {{"REPORT.TXT", "REPORT  TXT"}, {"README", "README     "}, {"A.B", "A       B  "}};
  for (const Case& c : cases) {
    // The eleven characters are eight for the name and three for the extension, padded with blanks
    // and without the dot. The buffer has no room for a closing NUL, which is why the comparison
    // passes the length.
    char eleven[kModem7NameSize];
    modem7_name(c.name, eleven);
    EXPECT_EQ(std::string(eleven, kModem7NameSize), c.eleven);
  }
  // The characters of "REPORT  TXT" add up to 796, or 0x31C. The SUB (0x1A) that closes a MODEM7
  // name is counted too, giving 0x336 and the low byte 0x36. Both values of the flag must agree
  // for this name.
  EXPECT_EQ(modem7_checksum("REPORT  TXT", false), 0x36);
  EXPECT_EQ(modem7_checksum("REPORT  TXT", true), 0x36);
}

TEST(Modem7Names, ReceivedNamesKeepOnlyWhatADosNameMayHold) {
  struct Case {
    const char* eleven;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"REPORT  TXT", "REPORT.TXT"},
      {"README     ", "README"},
      {"A       B  ", "A.B"},
      {"..\\ETC  TXT", "ETC.TXT"},
      {"/ETC/PASTXT", "ETCPAS.TXT"},
      {"C:FOO   BAR", "CFOO.BAR"},
      {"#$%&'()-TXT", "#$%&'()-.TXT"},
      {"A*?<>|  T|T", "A.TT"},
      {"           ", nullptr},
      {".       ...", nullptr},
      {"CON     TXT", nullptr},
      {"NUL        ", nullptr},
      {"com1       ", nullptr},
      {"LPT3    DOC", nullptr},
      {"CLOCK$     ", nullptr},
      {"clock$  TXT", nullptr},
      {"CLOCK   TXT", "CLOCK.TXT"},
      {"COM5       ", "COM5"},
      {"        TXT", nullptr},

  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eleven);
    // Room for the longest result: eight characters, a dot, three more and the NUL.
    char out[13];
    // Path characters are dropped, not replaced, so "C:FOO" becomes CFOO and no directory or drive
    // survives. A name with nothing left before the dot is refused even when it has an extension.
    // Device names are refused in either case and with any extension, but only on an exact match:
    // CLOCK$ fails while CLOCK passes.
    const bool ok = batch_file_name(c.eleven, out);
    EXPECT_EQ(ok, c.name != nullptr);
    if (ok && c.name != nullptr) {
      EXPECT_STREQ(out, c.name);
    }
  }
  // NULs are no name characters: they neither pass nor cut the name.
  const char nuls[] = {'\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0', ' ', ' ', ' '};
  char out[13];
  EXPECT_FALSE(batch_file_name(nuls, out));
  const char inner[] = {'A', '\0', 'B', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'};
  ASSERT_TRUE(batch_file_name(inner, out));
  EXPECT_STREQ(out, "AB.TXT");
}

TEST_F(BatchTest, SmSendsEveryMatchOfEveryPatternEachAfterItsNameThenAckAndEot) {
  write("A.TXT", pattern(10, 1));
  write("B.TXT", pattern(200, 2));
  write("C.DOC", pattern(128, 3));
  write("D.DOC", pattern(1, 4));
  ReceiverPeer peer(fake_line, true, true);
  peer.open();
  // Three full paths would not fit the command line.
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  EXPECT_EQ(run("SM *.TXT NONE.* *.DOC"), core::kStatusDone);
  // EXPECT carries on after a failure, so this line is reached even when the command fails and
  // later tests keep their current directory.
  fs::current_path(before);
  std::vector<std::string> names = peer.names;
  // The order of matches within a pattern is left open; only the set of names is checked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A       TXT", "B       TXT", "C       DOC", "D       DOC"}));
  // One block for A.TXT's 10 bytes, two for B.TXT's 200, and one each for C.DOC's 128 and D.DOC's
  // single byte. NONE.* matches nothing and must not fail the batch.
  EXPECT_EQ(peer.blocks.size(), 5u);
  EXPECT_EQ(peer.eots, 4);
  EXPECT_TRUE(peer.batch_ended);
  const std::vector<uint8_t> tail(fake_line.sent.end() - 2, fake_line.sent.end());
  EXPECT_EQ(tail, bytes({ascii::kAck, ascii::kEot}));
  for (const Block& b : peer.blocks) EXPECT_EQ(b.start, ascii::kSoh) << "no header blocks in MODEM7";
}

TEST_F(BatchTest, ARequestRightAfterTheNameIsKeptButNotOneThatNoiseFollows) {
  write("A.TXT", pattern(10, 1));
  struct Case {
    const char* what;
    std::vector<uint8_t> noise;
    bool kept;
  } cases[] = {{"request alone", {}, true}, {"request, then noise", {'x'}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bytes left over from the first case would otherwise be taken for answers in the second.
    fake_line.arrivals.clear();
    ReceiverPeer peer(fake_line, true, true);
    peer.file_request_after_ticks = 1;
    peer.after_file_request = c.noise;
    peer.open();
    const uint64_t before = ticks();
    EXPECT_EQ(run("SM " + dos("A.TXT")), core::kStatusDone);
    ASSERT_EQ(peer.blocks.size(), 1u);
    // Not kept, the request is drained away, and block 1 goes only once the first wait (600
    // units, 1200 ticks) has run out.
    EXPECT_EQ(ticks() - before < 600, c.kept) << ticks() - before;
  }
}

TEST_F(BatchTest, StPutsAHeaderBlockBeforeEveryFileAndSendsAnEmptyFile) {
  write("EMPTY.BIN", {});
  write("FULL.BIN", pattern(130));
  ReceiverPeer peer(fake_line, true, true);
  peer.open();
  EXPECT_EQ(run("ST " + dos("EMPTY.BIN") + " " + dos("FULL.BIN")), core::kStatusDone);
  // One header for the empty file, then one header and two data blocks for the 130 bytes of
  // FULL.BIN. ASSERT is needed because the blocks are indexed below.
  ASSERT_EQ(peer.blocks.size(), 4u);
  EXPECT_EQ(peer.blocks[0].start, ascii::kSyn) << "the empty file: its header block, then EOT";
  EXPECT_EQ(peer.blocks[1].start, ascii::kSyn);
  // The header begins with the file length, low byte first, and 130 fits in that byte.
  EXPECT_EQ(peer.blocks[1].data[0], 130);
  EXPECT_EQ(peer.eots, 2);
}

TEST_F(BatchTest, NoMatchAndAReceiverThatNeverAsksForTheName) {
  // The search for files comes before any traffic, so here not even the closing ACK and EOT go
  // out.
  EXPECT_EQ(run("SM " + dos("NONE.*")), core::kStatusFailed);
  EXPECT_EQ(boxes_, std::vector<std::string>{"\nFile Not Found.\n"});
  EXPECT_TRUE(fake_line.sent.empty());

  write("A.TXT", pattern(10));
  boxes_.clear();
  EXPECT_EQ(run("SM " + dos("A.TXT")), core::kStatusFailed);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Can't send name!"});
  EXPECT_EQ(fake_line.sent, bytes({ascii::kAck, ascii::kEot})) << "the batch still ends";
}

TEST_F(BatchTest, ACommandFileShowsTheFailedNameWithoutWaitingAndCapturesIt) {
  write("A.TXT", pattern(10));
  ASSERT_EQ(terminal::open_capture(dos("CAP.TXT").c_str(), "D"), -1);
  core::program_state().command_file_active = true;
  EXPECT_EQ(run("SM " + dos("A.TXT")), core::kStatusFailed);
  core::program_state().command_file_active = false;
  EXPECT_EQ(boxes_, std::vector<std::string>{"Can't send name!"});
  EXPECT_EQ(terminal::close_capture(), core::kStatusDone);
  const std::vector<uint8_t> captured = read("CAP.TXT");
  // The box text itself has no line ends; the capture gets it with CR LF on both sides.
  EXPECT_EQ(std::string(captured.begin(), captured.end()), "\r\nCan't send name!\r\n");
}

TEST_F(BatchTest, RmAndRtReceiveEveryFileUnderItsName) {
  const auto one = pattern(300, 1), two = pattern(129, 2);
  for (const bool telink : {false, true}) {
    SCOPED_TRACE(telink ? "TELINK sender" : "MODEM7 sender");
    // Files from the first pass would otherwise be in the way of the second, which receives the
    // same names.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/", folder_.c_str());
    SenderPeer peer(fake_line,
                    {PeerFile{"REPORT.TXT", one, telink, 100, (2020 - 1980) * 512 + 2 * 32 + 3},
                     PeerFile{"README", two, telink}},
                    true);
    EXPECT_EQ(run(telink ? "RTC" : "RM"), core::kStatusDone);
    EXPECT_TRUE(peer.finished);
    const auto report = read("REPORT.TXT");
    const auto readme = read("README");
    // 300 bytes need three blocks, 384 bytes, and 129 need two, 256 bytes. Only TELINK's header
    // tells the receiver where the padding starts.
    EXPECT_EQ(report.size(), telink ? 300u : 384u) << "plain MODEM7 writes whole blocks";
    EXPECT_EQ(readme.size(), telink ? 129u : 256u);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), report.begin()));
    EXPECT_TRUE(std::equal(two.begin(), two.end(), readme.begin()));
    EXPECT_NE(screen_text().find("Receiving REPORT.TXT."), std::string::npos) << screen_text();
  }
}

TEST_F(BatchTest, TheBatchEndsOnEotInTheEndTestOrAsTheFirstNameCharacter) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t after_ticks;
    size_t naks;  // the receiver's NAKs before it stops
  } cases[] = {
      {"EOT within the first 7 units", {ascii::kEot}, 25, 0},
      {"EOT within the next 3 units", {'x', ascii::kEot}, 25, 0},
      {"EOT as the first name character", {ascii::kAck, ascii::kEot}, 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_line.sent.clear();
    // After the 21 ticks of pause and flush, tick 25 falls inside the first 7 units (14 ticks).
    // The end test is over by tick 41 at the latest, so bytes arriving at tick 50 meet a receiver
    // that has already sent its NAK: the ACK answers it and the EOT stands where the name would
    // start.
    fake_line.arrive(c.bytes, c.after_ticks, false);
    // The receive command's own pause and flush (21 ticks) come first.
    EXPECT_EQ(run("RM"), core::kStatusFailed);
    EXPECT_EQ(static_cast<size_t>(std::count(fake_line.sent.begin(), fake_line.sent.end(), ascii::kNak)), c.naks);
  }
}

TEST_F(BatchTest, ABadNameEndsTheBatchWithTheStatusOfTheFilesBefore) {
  std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/", folder_.c_str());
  SenderPeer peer(fake_line, {PeerFile{"GOOD.TXT", pattern(10)}, PeerFile{"CON", pattern(10)}}, true);
  // GOOD.TXT is complete before the name CON is refused, so the command still reports success.
  EXPECT_EQ(run("RM"), core::kStatusDone);
  EXPECT_EQ(read("GOOD.TXT").size(), 128u);
  EXPECT_NE(screen_text().find("Bad file name received."), std::string::npos) << screen_text();
  EXPECT_EQ(peer.cans, 2) << "the sender is told to stop";
  EXPECT_FALSE(fs::exists(folder_ / "CON"));
}

TEST_F(BatchTest, NoNameWithinTenTriesIsATimeoutAndEscCancels) {
  EXPECT_EQ(run("RM"), core::kStatusFailed);
  EXPECT_NE(screen_text().find("Timeout: receiving name"), std::string::npos) << screen_text();
  EXPECT_EQ(std::count(fake_line.sent.begin(), fake_line.sent.end(), ascii::kNak), 5)
      << "nothing within a name costs two of the ten tries";

  fake_line.sent.clear();
  // 0x011B is the BIOS key code for ESC. It is waiting before the command starts, yet one NAK
  // still goes out before the receive stops.
  keyboard.push(0x011B);
  EXPECT_EQ(run("RMC"), core::kStatusFailed);
  EXPECT_EQ(std::count(fake_line.sent.begin(), fake_line.sent.end(), ascii::kNak), 1);
  EXPECT_FALSE(core::program_state().transfer_active);
}

}  // namespace
}  // namespace quorin::transfer::test
