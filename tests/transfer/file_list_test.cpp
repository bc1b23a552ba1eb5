// FILES and SHOW as a remote caller reads them on the line and as the local user sees them: the
// transfer-time figures, folders first, two columns, the totals, stopping, and the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ascii_fixture.h"
#include "transfer/file_list.h"

namespace quorin::transfer::test {
namespace {

// Runs FILES and SHOW and compares their output, mostly as a remote caller gets it, because the
// fake line keeps that text exactly as sent. The local cases look at the emulated screen instead
// and must queue a key, since the window waits for one. The size and time figures are checked
// directly first; the listings then show them per file and added up in the totals. FILES reports
// failure when it counted no file, even if it listed folders.
constexpr const char* kHeading = "\r\nfilename.typ  size  mm:ss    filename.typ  size  mm:ss    \r\n";
constexpr uint16_t kEnterWord = 0x1C0D;

TEST(FileFigures, KilobytesAndSecondsAtTheTableRates) {
  // Kilobytes are the size divided by 1024, rounded down, plus one, so 1024 bytes count as 2.
  // Seconds come from the whole 128-byte blocks at 140 bytes each: 1000 bytes are 7 blocks, 980 /
  // 120 gives 8. The largest size makes 31,250,000 blocks, whose 4,375,000,000 bytes no longer fit
  // in 32 bits, so the product needs a wider type.
  struct Case {
    uint32_t size;
    uint16_t bit_rate;
    uint32_t kilobytes;
    uint32_t seconds;
  } cases[] = {
      {10000, 5, 10, 91},  // 78 blocks x 140 / 120
      {10000, 6, 10, 60},
      {0, 5, 1, 1},        // no block still takes a second
      {1000, 5, 1, 8},
      {1024, 5, 2, 9},
      {10000, 0, 10, 992},
      {10000, 10, 10, 5},
      {10000, 99, 10, 5},  // beyond the table: its last rate
      {4'000'000'000u, 0, 3'906'251, 397'727'272},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.bit_rate));
    const FileFigures f = file_figures(c.size, c.bit_rate);
    EXPECT_EQ(f.kilobytes, c.kilobytes);
    EXPECT_EQ(f.seconds, c.seconds);
  }
}

class FileListTest : public AsciiTest {
 protected:
  void SetUp() override {
    AsciiTest::SetUp();
    // Rate 5 is the one the totals call 1200; the expected times are worked out at its 120 bytes a
    // second.
    core::active_settings().bit_rate = 5;
  }
  // Missing parents are made too, so "ONLY/ONE" needs one call.
  void make_folder(const std::string& name) const { fs::create_directories(folder_ / name); }
};

TEST_F(FileListTest, FoldersFirstThenFilesInTwoColumnsAndTheTotals) {
  make_folder("SUB");
  write("A.TXT", std::vector<uint8_t>(10000, 'a'));
  write("B.TXT", {});
  become_remote_session();
  EXPECT_EQ(run("FILES " + dos("")), core::kStatusDone);
  // The totals add the figures as shown: 10k + 1k, and 91 s + 1 s = 01:32, with the empty file
  // counted as 1k and one second. Three entries leave the last row half full, so it ends in the
  // column bar and the CR/LF before the totals closes it.
  EXPECT_EQ(sent(), std::string(kHeading) +
                        "SUB             <DIR>      | A.TXT          10k  01:31\r\n"
                        "B.TXT           1k  00:01  | "
                        "\r\nTotal of 11k in 2 files.\r\n"
                        "Total Transmisson time is 01:32 at 1200\r\n");
}

TEST_F(FileListTest, WhatAPatternOrAFolderNameLists) {
  make_folder("DOS");
  write("DOS/X.COM", std::vector<uint8_t>(2048, 'x'));
  write("DOS/Y.TXT", {'y'});
  write("R.TXT", {'r'});
  // X.COM is 2048 bytes: 2 + 1 = 3k, and 16 blocks x 140 / 120 = 18 seconds. A search that finds
  // nothing still sends the heading and the totals, but fails.
  struct Case {
    const char* name;
    std::string pattern;
    std::string listed;  // between the heading and the totals
    const char* totals;
    core::CommandStatus status;
  } cases[] = {
      {"a folder's name lists the folder", dos("DOS"),
       "X.COM           3k  00:18  | Y.TXT           1k  00:01\r\n", "Total of 4k in 2 files.", core::kStatusDone},
      {"a pattern", dos("DOS/*.COM"), "X.COM           3k  00:18  | ", "Total of 3k in 1 files.", core::kStatusDone},
      {"no match", dos("*.XYZ"), "", "Total of 0k in 0 files.", core::kStatusFailed},
      {"a missing folder", dos("NOWHERE/"), "", "Total of 0k in 0 files.", core::kStatusFailed},
      {"folders are listed but not counted", dos("*.*"), "DOS             <DIR>      | R.TXT           1k  00:01\r\n",
       "Total of 1k in 1 files.", core::kStatusDone},
  };
  become_remote_session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_line.sent.clear();
    EXPECT_EQ(run("FILES " + c.pattern), c.status);
    const std::string text = sent();
    EXPECT_EQ(text.substr(0, std::strlen(kHeading)), kHeading);
    // The search takes in the CR/LF just before the totals, so a full row keeps its own line end
    // in the part compared as listed.
    const size_t totals = text.find("\r\nTotal of");
    // This must stop the test, because the lengths below are worked out from the position.
    ASSERT_NE(totals, std::string::npos) << text;
    EXPECT_EQ(text.substr(std::strlen(kHeading), totals - std::strlen(kHeading)), c.listed);
    EXPECT_NE(text.find(c.totals), std::string::npos) << text;
  }
}

TEST_F(FileListTest, AFolderOfOnlyFoldersListsThem) {
  make_folder("ONLY/ONE");
  make_folder("ONLY/TWO");
  become_remote_session();
  // The same folder named with a closing slash, with a pattern and by its bare name must list
  // alike.
  for (const std::string& pattern : {dos("ONLY/"), dos("ONLY/*.*"), dos("ONLY")}) {
    SCOPED_TRACE(pattern);
    fake_line.sent.clear();
    EXPECT_EQ(run("FILES " + pattern), core::kStatusFailed) << "no file counted";
    EXPECT_NE(sent().find("ONE             <DIR>      | TWO             <DIR>    \r\n"), std::string::npos) << sent();
  }
}

TEST_F(FileListTest, AThousandFilesAndTheRateLabel) {
  make_folder("MANY");
  // Empty files count 1k and one second each, so the totals are 1000k and 1000 seconds, or 16:40.
  for (int i = 0; i < 1000; ++i) write("MANY/F" + std::to_string(i) + ".TXT", {});
  core::active_settings().bit_rate = 9;
  become_remote_session();
  EXPECT_EQ(run("FILES " + dos("MANY/")), core::kStatusDone);
  EXPECT_NE(sent().find("\r\nTotal of 1000k in 1000 files.\r\nTotal Transmisson time is 16:40 at 19.2\r\n"),
            std::string::npos);
}

TEST_F(FileListTest, EscStopsTheListingAndCtrlSPausesIt) {
  make_folder("MANY");
  for (int i = 0; i < 20; ++i) write("MANY/F" + std::to_string(i) + ".TXT", {});
  become_remote_session();
  // The Esc is waiting when the listing starts, yet one entry goes out before it takes effect, and
  // no totals follow.
  arrive("\x1b");
  EXPECT_EQ(run("FILES " + dos("MANY/")), core::kStatusFailed);
  EXPECT_EQ(sent(), std::string(kHeading) + "F0.TXT          1k  00:01  | ^C\r\n");

  fake_line.sent.clear();
  const uint64_t start = ticks();
  arrive("\x13");
  // The pause lasts until this Ctrl-Q, so the listing cannot end before 200 ticks have passed.
  arrive("\x11", 200);
  EXPECT_EQ(run("FILES " + dos("MANY/")), core::kStatusDone);
  EXPECT_GE(ticks() - start, 200u);
  EXPECT_NE(sent().find("Total of 20k in 20 files."), std::string::npos);
}

TEST_F(FileListTest, LocallyTheListingWaitsForAKeyInItsWindow) {
  write("A.TXT", {'a'});
  // Nobody is there to press a key, so one is queued for the pause at the end of the listing.
  type_at(10, kEnterWord);
  std::string shown;
  core::hooks().ask = [&](const char*) { return 0; };
  auto carrier_watch = core::hooks().carrier_watch;
  // The window is gone when the command returns, so the screen is kept while the pause line shows.
  // The earlier hook still runs and its result is passed on.
  core::hooks().carrier_watch = [&, carrier_watch] {
    if (vm.row_text(24).find("HIT ANY KEY") != std::string::npos) shown = screen_text();
    return carrier_watch();
  };
  EXPECT_EQ(run("FILES " + dos("*.TXT")), core::kStatusDone);
  EXPECT_GE(ticks(), 10u);
  EXPECT_TRUE(fake_line.sent.empty());
  EXPECT_NE(shown.find(" filename.typ  size  mm:ss    filename.typ  size  mm:ss"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" A.TXT           1k  00:01  |"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Total Transmisson time is 00:01 at 1200"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Directory of"), std::string::npos) << "the pause replaced the notice";
}

TEST_F(FileListTest, ACallersLostCarrierStopsTheListingAndTheDisplay) {
  make_folder("MANY");
  for (int i = 0; i < 20; ++i) write("MANY/F" + std::to_string(i) + ".TXT", {});
  write_text("T.TXT", std::string(200, 'x'));
  become_remote_session();
  // The carrier is gone at once for FILES. SHOW sends one byte a tick and loses it after 50, so
  // well under 60 of the 200 bytes may go out.
  const std::pair<std::string, uint64_t> cases[] = {{"FILES " + dos("MANY/"), 0}, {"SHOW " + dos("T.TXT") + " XS", 50}};
  for (const auto& [command, drop_after] : cases) {
    SCOPED_TRACE(command);
    fake_line.sent.clear();
    carrier_drops_after(drop_after);
    EXPECT_EQ(run(command), core::kStatusFailed);
    EXPECT_EQ(sent().find("Total of"), std::string::npos);
    EXPECT_LT(std::count(fake_line.sent.begin(), fake_line.sent.end(), 'x'), 60);
  }
}

class ShowTest : public AsciiTest {};

TEST_F(ShowTest, MessagesForNoNameAndAMissingFile) {
  EXPECT_EQ(run("SHOW"), core::kStatusFailed);
  EXPECT_EQ(run("SHOW " + dos("NONE.TXT")), core::kStatusFailed);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"\nSHOW: filename required.\n", "\nFile Not Found.\n"}));
}

TEST_F(ShowTest, ACallerReadsTheTextUpToCtrlZ) {
  // The literal is split after \x1a because the "a" of "after" would be read as another hex digit.
  write_text("T.TXT", "line one\r\nline two\r\n\x1a" "after");
  become_remote_session();
  EXPECT_EQ(run("SHOW " + dos("T.TXT")), core::kStatusDone);
  EXPECT_EQ(sent(), "line one\r\nline two\r\n");
}

TEST_F(ShowTest, PacingWordsAndANegativeDelay) {
  write_text("T.TXT", "ab\rc");
  become_remote_session();
  std::vector<uint64_t> moments;
  fake_line.responder = [&](quorin::test::FakeDriver&, uint8_t) { moments.push_back(ticks()); };
  // The third byte is the CR, so a delay shows only at the last one: 2 units are 5 ticks. Negative
  // and empty delay words count as none.
  struct Case {
    const char* words;
    std::vector<uint64_t> moments;
  } cases[] = {
      {"", {0, 0, 0, 0}},
      {" xs", {0, 0, 0, 0}},  // SHOW takes the option as typed: only a capital S counts
      {" XS", {0, 1, 2, 3}},
      {" X 2", {0, 0, 0, 5}},
      {" X -3", {0, 0, 0, 0}},
      {" X \"\"", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // The responder keeps adding to the same list, and the moments are counted from its first
    // entry.
    moments.clear();
    EXPECT_EQ(run("SHOW " + dos("T.TXT") + c.words), core::kStatusDone);
    // A wrong count ends the test before the loop reads past the expected moments.
    ASSERT_EQ(moments.size(), c.moments.size());
    for (size_t i = 0; i < moments.size(); ++i) EXPECT_EQ(moments[i] - moments[0], c.moments[i]) << i;
  }
}

TEST_F(ShowTest, ABinaryFileGoesThroughTheWindowWithoutHarm) {
  auto data = pattern(5000);
  // SHOW stops at the first SUB, so each one is replaced to let all 5000 bytes reach the window.
  std::replace(data.begin(), data.end(), ascii::kSub, uint8_t{'.'});
  write("BIN.EXE", data);
  // There is no remote session here, so the display waits for a local key before it closes.
  type_at(10, kEnterWord);
  EXPECT_EQ(run("SHOW " + dos("BIN.EXE")), core::kStatusDone);
  EXPECT_GE(ticks(), 10u) << "waited for the key";
  EXPECT_EQ(vm.row_text(24).find("HIT ANY KEY"), std::string::npos) << "the notice is closed";
}

}  // namespace
}  // namespace quorin::transfer::test
