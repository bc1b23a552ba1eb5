// RA against a far end that types on the fake line: what lands in the file, when the capture
// ends, the start command, the questions about a file that is there, and a disk that fills up.
#include <gtest/gtest.h>

#include "ascii_fixture.h"
#include "support/file_limit.h"

namespace quorin::transfer::test {
namespace {

// Each test queues bytes with arrive(), runs RA to its end, then checks the status it returned and
// the file it left. Silences are measured in ticks of the fixture's clock, so bounds on them can
// be tight. Runs inside one test share the folder, the line and the settings, so a second run
// takes a new file name or removes the old file, unless the existing file is the point of the
// test.
constexpr const char* kSub = "\x1a";

class AsciiReceiveTest : public AsciiTest {
 protected:
  // Records the screen at each look at the keys, so that the text window can be seen while open.
  void watch_screen() {
    // The hook already in place is copied and its answer passed on, so watching the screen does
    // not change what RA learns about the carrier.
    auto carrier_watch = core::hooks().carrier_watch;
    core::hooks().carrier_watch = [this, carrier_watch] {
      if (screen_text().find("Receive File (ASCII)") != std::string::npos) seen_ = screen_text();
      return carrier_watch();
    };
  }
  // Holds the last screen that showed the window's title. It keeps its old value when no window
  // opens, so it has to be cleared between runs.
  std::string seen_;
};

TEST_F(AsciiReceiveTest, WhatArrivesIsStoredAndOneSubEndsTheFile) {
  // The arriving bytes are a std::string because one case holds a NUL, which would end a plain C
  // string. Literals are split after a hex escape where the next letter, such as b or c, would be
  // read as another hex digit.
  struct Case {
    const char* name;
    std::string arriving;
    uint16_t display_cr;
    const char* filter;
    std::string stored;
  } cases[] = {
      {"CR with display CR/LF gains an LF", "one\rtwo\r", 1, "", "one\r\ntwo\r\n"},
      {"CR alone stays alone", "one\rtwo", 0, "", "one\rtwo"},
      {"a NUL is not stored", std::string("a\0b", 3), 0, "", "ab"},
      {"0x80 is stored with all 8 bits", "a\x80\xff" "b", 0, "", "a\x80\xff" "b"},
      {"a byte the input filter drops is not stored", "abcb", 0, "b", "ac"},
      {"SUB ends it and what follows is not stored", "ab\x1a" "cd", 0, "", "ab"},
      {"nothing at all", "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A CAP.TXT left by the case before would be treated as an existing file instead of being
    // captured into afresh.
    fs::remove(folder_ / "CAP.TXT");
    core::active_settings().display_cr = c.display_cr;
    core::active_settings().in_filter = c.filter[0] != '\0' ? 1 : 0;
    std::snprintf(core::config().filter_string, sizeof core::config().filter_string, "%s", c.filter);
    arrive(c.arriving, 0, false);
    EXPECT_EQ(run("RA " + dos("CAP.TXT")), core::kStatusDone);
    // One SUB is expected at the end whether or not one arrived: "ab" SUB "cd" leaves "ab" and a
    // single SUB, and no input leaves a file of just the SUB.
    EXPECT_EQ(read_text("CAP.TXT"), c.stored + kSub);
    EXPECT_FALSE(core::program_state().transfer_active);
    EXPECT_FALSE(serial::line_state().text_mode);
    // Bytes a case left unread, such as any after its SUB, would otherwise land in the next case's
    // file.
    fake_line.arrivals.clear();
  }
}

TEST_F(AsciiReceiveTest, TwoHundredUnitsOfSilenceEndTheCaptureAndEachByteStartsThemAgain) {
  const uint64_t start = ticks();
  arrive("a", 0);
  arrive("b", 390);  // inside the 401 ticks the first byte started
  EXPECT_EQ(run("RA " + dos("CAP.TXT")), core::kStatusDone);
  EXPECT_EQ(read_text("CAP.TXT"), std::string("ab") + kSub);
  // A count running only from the first byte would end near tick 401. Restarted by the byte at 390
  // it ends at 791 or later, and the next check allows four ticks more.
  EXPECT_GE(ticks() - start, 390u + 401u);
  EXPECT_LE(ticks() - start, 390u + 405u);
}

TEST_F(AsciiReceiveTest, TheTextShowsUnlessTheLastWordIsN) {
  watch_screen();
  arrive("HELLO THERE", 0, false);
  EXPECT_EQ(run("RA " + dos("CAP.TXT")), core::kStatusDone);
  EXPECT_NE(seen_.find("HELLO THERE"), std::string::npos) << seen_;
  seen_.clear();
  fs::remove(folder_ / "CAP.TXT");
  arrive("HELLO THERE", 0, false);
  EXPECT_EQ(run("RA " + dos("CAP.TXT") + " n"), core::kStatusDone);
  EXPECT_EQ(seen_.find("HELLO"), std::string::npos) << seen_;
  EXPECT_EQ(read_text("CAP.TXT"), std::string("HELLO THERE") + kSub);
}

TEST_F(AsciiReceiveTest, AQuotedStartCommandGoesOutBeforeTheCapture) {
  fake_line.responder = [this](quorin::test::FakeDriver&, uint8_t b) {
    // The text is queued only by the CR that ends the command, so it cannot arrive before the
    // whole command is out.
    if (b == '\r') arrive("NEWS TEXT", 2, false);
  };
  EXPECT_EQ(run("RA " + dos("CAP.TXT") + " \"TYPE NEWS.TXT\" N"), core::kStatusDone);
  EXPECT_EQ(sent(), "TYPE NEWS.TXT\r");
  EXPECT_EQ(read_text("CAP.TXT"), std::string("NEWS TEXT") + kSub);
}

TEST_F(AsciiReceiveTest, EscKeepsWhatCameAndFailsADroppedCarrierIsTheNormalEnd) {
  arrive("ab", 0);
  // Tick 50 falls well inside the 401 ticks of silence allowed after "ab", so it is Esc that ends
  // this run.
  type_at(50, kEscWord);
  EXPECT_EQ(run("RA " + dos("ESC.TXT")), core::kStatusFailed);
  EXPECT_EQ(read_text("ESC.TXT"), std::string("ab") + kSub);

  const uint64_t start = ticks();
  carrier_drops_after(100);
  arrive("cd", 0);
  EXPECT_EQ(run("RA " + dos("DROP.TXT")), core::kStatusDone);
  EXPECT_EQ(read_text("DROP.TXT"), std::string("cd") + kSub);
  EXPECT_LT(ticks() - start, 200u) << "no 200 units of silence after the carrier went";
}

TEST_F(AsciiReceiveTest, MissingNameAndAFileThatCannotBeMade) {
  EXPECT_EQ(run("RA"), core::kStatusFailed);
  EXPECT_EQ(run("RA " + dos("NO/SUCH/CAP.TXT")), core::kStatusFailed);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"\nRA: No Filename Specified.\n",
                                              "\nRA: can't open " + dos("NO/SUCH/CAP.TXT") + ".\n"}));
}

TEST_F(AsciiReceiveTest, AnExistingFileIsAskedAboutLocallyAndRenamedInACommandFile) {
  write_text("OLD.TXT", "old");
  EXPECT_EQ(run("RA " + dos("OLD.TXT")), core::kStatusFailed);
  EXPECT_EQ(boxes_, std::vector<std::string>{"\n" + dos("OLD.TXT") + " exists - erase?"});
  EXPECT_EQ(read_text("OLD.TXT"), "old");

  core::program_state().command_file_active = true;
  arrive("new", 0);
  EXPECT_EQ(run("RA " + dos("OLD.TXT")), core::kStatusDone);
  EXPECT_EQ(read_text("OLD.TXT"), "old");
  EXPECT_EQ(read_text("OLD.TX$"), std::string("new") + kSub);
}

TEST_F(AsciiReceiveTest, ARemoteCallerIsToldItFinished) {
  become_remote_session();
  // This setting acts on what is sent, so GO goes out with CR LF, while the received CR is stored
  // without an LF.
  core::active_settings().enter_key = 1;
  arrive("x\r", 0);
  EXPECT_EQ(run("RA " + dos("CAP.TXT") + " \"GO\""), core::kStatusDone);
  EXPECT_EQ(sent(), "GO\r\n\r\nRA: finished.\r\n") << "the start command goes as PRINT sends it";
  EXPECT_EQ(read_text("CAP.TXT"), std::string("x\r") + kSub);
}

TEST_F(AsciiReceiveTest, AFullDiskStopsTheCaptureNamesTheFileAndKeepsWhatWasWritten) {
  EXPECT_TRUE(quorin::test::holds_with_file_limit(1000, [&] {
    arrive(std::string(20000, 'x'), 0);
    const core::CommandStatus status = run("RA " + dos("FULL.TXT"));
    const std::string kept = read_text("FULL.TXT");
    // The file holds exactly the 1000 bytes the limit allows, with no SUB after them. Input still
    // waiting on the line shows that RA stopped at the failed write and did not read all 20000
    // bytes first.
    return status == core::kStatusFailed && kept == std::string(1000, 'x') &&
           boxes_ == std::vector<std::string>{"\nRA: can't write " + dos("FULL.TXT") +
                                              "; the text before is kept.\n"} &&
           !fake_line.arrivals.empty();
  }));
}

}  // namespace
}  // namespace quorin::transfer::test
