/*
 * Checks the terminal capture from the bytes that enter its memory ring to what the file holds
 * afterwards. Text goes in straight through capture_byte or through the emulation, which drops
 * control sequences first. It leaves the ring when the ring fills, when the idle gate's hook finds
 * the interval over, or when the capture closes. Closing returns 2 once the text is written and 8
 * if it is not. The save_file setting, the open flag and the messages in asked_ are checked
 * together, because a failed write must stop capturing and still keep the text it holds.
 */
#include "terminal/capture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/own_settings.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "support/local_moment.h"
#include "support/param_names.h"
#include "terminal/terminal_fixture.h"

namespace quorin::terminal {
namespace {

using CaptureTest = TerminalFixture;

// "L00001\r\n" .. : numbered lines of eight bytes.
std::string lines(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    char text[16];
    std::snprintf(text, sizeof(text), "L%05d\r\n", i);
    out += text;
  }
  return out;
}

void capture(const std::string& bytes) {
  for (char c : bytes) capture_byte(static_cast<uint8_t>(c));
}

using test::PrintTo;

struct RingRow {
  const char* name;
  std::string fill;      // kRingSize - 1 bytes
  std::string expected;  // in the file after one byte more
};

const std::vector<RingRow>& ring_rows() {
  // With no line feed there is no fourteenth line to stop at, so the whole content is written. The
  // byte that triggers the write is not part of it, which is why fill and expected are the same
  // string.
  static const std::string no_lines(kRingSize - 1, 'x');
  static const std::vector<RingRow> rows = {
      {"lines", lines(1, 1279) + "1234567", lines(1, 14)},  // 1279 * 8 + 7 = 10239
      {"fewer than 14 line feeds: everything", no_lines, no_lines},
  };
  return rows;
}

class RingFill : public CaptureTest, public ::testing::WithParamInterface<RingRow> {};

// A ring of 10240 bytes holds 10239, so the fill leaves the file empty and one byte more forces a
// write. In the lines row 14 * 8 = 112 bytes go out and 10127 stay behind, joined by the "!".
// open_capture returns -1 for success.
TEST_P(RingFill, TheRingWritesTheOldestFourteenLinesWhenFull) {
  const RingRow& c = GetParam();
  ASSERT_EQ(c.fill.size(), kRingSize - 1);
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  capture(c.fill);
  EXPECT_EQ(file("CAP.TXT"), "");
  capture("!");
  EXPECT_EQ(file("CAP.TXT"), c.expected);
  EXPECT_EQ(close_capture(), 2);
  EXPECT_EQ(file("CAP.TXT"), c.fill + "!");  // the rest on closing, in order
  EXPECT_FALSE(capture_state().open);
  EXPECT_EQ(core::active_settings().save_file, 0);
}

INSTANTIATE_TEST_SUITE_P(CaptureTest, RingFill, ::testing::ValuesIn(ring_rows()), test::RowName());

struct DrawnRow {
  const char* name;
  uint8_t emulation;
  std::string bytes;
  std::string captured;
};

const std::vector<DrawnRow>& drawn_rows() {
  // The length of 10 keeps the NUL inside the literal and takes in the one that ends it; neither
  // reaches the file. Ctrl captures the character 0x40 above the control: 0x0D gives M, 0x0A gives
  // J and 0x1B gives [. Literals are split after \x07 and \x0c because the b would be read as a
  // hex digit.
  static const std::vector<DrawnRow> rows = {
      {"text and controls", kEmulationAscii, std::string("a\tb\bc\r\n\0d", 10), "a\tb\bc\r\nd"},
      {"bell is not captured", kEmulationAscii, "a\x07" "b", "ab"},
      {"form feed in ASCII", kEmulationAscii, "a\x0c" "b", "a\x0c" "b"},
      {"Ctrl captures the letters", kEmulationCtrl, "a\r\n\x1b", "aMJ["},
      {"no escape sequences", kEmulationVt100, "a\x1b[2;5Hb\x1b[1mc", "abc"},
      {"no VT52 sequences", kEmulationVt52, "a\x1bY\x25\x30" "b", "ab"},
  };
  return rows;
}

class DrawnCapture : public CaptureTest, public ::testing::WithParamInterface<DrawnRow> {};

TEST_P(DrawnCapture, DisplayCharCapturesWhatItDraws) {
  const DrawnRow& c = GetParam();
  core::active_settings().emulation = c.emulation;
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  feed(c.bytes);
  EXPECT_EQ(close_capture(), 2);
  EXPECT_EQ(file("CAP.TXT"), c.captured);
}

INSTANTIATE_TEST_SUITE_P(CaptureTest, DrawnCapture, ::testing::ValuesIn(drawn_rows()), test::RowName());

struct DispositionCase {
  const char* name;
  std::vector<std::string> words;
  std::string keys;
  bool command_file;
  int status;
  std::string file;  // LOG.TXT after "new" was captured and the capture closed
  std::vector<std::string> messages;
};

const std::vector<DispositionCase>& disposition_rows() {
  static const char* invalid = "\nERROR: Invalid parameter: Xyz\nCannot OPEN save file.\n";
  // The first letter of the third word decides, in either case, and log.txt finds the existing
  // LOG.TXT. Without that word the first <enter> accepts the name and the next key answers the
  // list: <enter> takes APPEND, <up> moves to DELETE and <down> to CANCEL.
  static const std::vector<DispositionCase> rows = {
      {"A appends without asking", {"OPEN", "LOG.TXT", "A"}, "", false, 2, "old\nnew", {}},
      {"a small letter counts", {"OPEN", "log.txt", "append"}, "", false, 2, "old\nnew", {}},
      {"D erases it first", {"OPEN", "LOG.TXT", "D"}, "", false, 2, "new", {}},
      {"C cancels", {"OPEN", "LOG.TXT", "C"}, "", false, 8, "old\n", {}},
      {"any other letter is refused", {"OPEN", "LOG.TXT", "Xyz"}, "", false, 8, "old\n", {invalid}},
      {"none: APPEND is offered first", {"OPEN", "LOG.TXT"}, "<enter><enter>", false, 2, "old\nnew", {}},
      {"none: DELETE chosen", {"OPEN", "LOG.TXT"}, "<enter><up><enter>", false, 2, "new", {}},
      {"none: CANCEL chosen", {"OPEN", "LOG.TXT"}, "<enter><down><enter>", false, 8, "old\n", {}},
      {"none: ESC from the list", {"OPEN", "LOG.TXT"}, "<enter><esc>", false, 8, "old\n", {}},
      {"none: ESC at the name", {"OPEN", "LOG.TXT"}, "<esc>", false, 8, "old\n", {}},
      {"none in a command file appends", {"OPEN", "LOG.TXT"}, "", true, 2, "old\nnew", {}},
  };
  return rows;
}

class OpenDisposition : public CaptureTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(OpenDisposition, OpenOnAnExistingFile) {
  const DispositionCase& c = GetParam();
  write("LOG.TXT", "old\n");
  core::program_state().command_file_active = c.command_file;
  words(c.words);
  type(c.keys);
  EXPECT_EQ(open_command(given_words()), c.status);
  EXPECT_EQ(core::active_settings().save_file, c.status == 2 ? 1 : 0);
  EXPECT_FALSE(screen::dialog_state().notice_open);
  if (c.status == 2) {
    capture("new");
    EXPECT_EQ(close_command(given_words()), 2);
  }
  EXPECT_EQ(file("LOG.TXT"), c.file);
  EXPECT_EQ(asked_, c.messages);
  // A key left over would mean that a dialog the row expects never appeared.
  EXPECT_EQ(keyboard_.scripted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CaptureTest, OpenDisposition, ::testing::ValuesIn(disposition_rows()), test::RowName());

TEST_F(CaptureTest, TheNameIsEditedInACopy) {
  words({"OPEN"});
  type("<bs><bs><bs>TXT<enter>");
  EXPECT_EQ(open_command(given_words()), 2);  // TERMDATA.SAV offered, edited to TERMDATA.TXT
  EXPECT_TRUE(std::filesystem::exists("TERMDATA.TXT"));
  EXPECT_STREQ(capture_state().name, "TERMDATA.TXT");

  words({"OPEN", "FIRST.LOG"});
  type("<bs><bs><bs>TXT<enter>");
  EXPECT_EQ(open_command(given_words()), 2);  // the capture open before is closed first
  EXPECT_TRUE(std::filesystem::exists("FIRST.TXT"));
  EXPECT_STREQ(given_words().words[1], "FIRST.LOG") << "the handler edits a copy";
}

// X would be refused for an existing file, as Xyz is in the disposition rows, but with nothing to
// append to or erase it raises no question and no error.
TEST_F(CaptureTest, ANewFileIsCreatedWhateverTheDisposition) {
  words({"OPEN", "NEW.TXT", "X"});
  EXPECT_EQ(open_command(given_words()), 2);
  EXPECT_TRUE(asked_.empty());
}

TEST_F(CaptureTest, CloseWithoutAnOpenFile) {
  EXPECT_EQ(close_command(given_words()), 8);
  EXPECT_EQ(asked_, std::vector<std::string>{"\nERROR: Save file was not open!\n"});
}

TEST_F(CaptureTest, AFileThatCannotBeOpened) {
  write("PLAIN", "a file, not a folder");
  for (const char* name : {"PLAIN/CAP.TXT", "Q:CAP.TXT"}) {  // no folder; a drive that is not ready
    SCOPED_TRACE(name);
    asked_.clear();
    core::active_settings().save_file = 1;
    EXPECT_EQ(open_capture(name, "D"), 0);
    EXPECT_EQ(asked_, std::vector<std::string>{"Can't open: Terminal Save"});
    EXPECT_EQ(core::active_settings().save_file, 0);
    EXPECT_FALSE(capture_state().open);
  }
}

// /dev/full opens normally but fails every write with ENOSPC, so the error comes only when the
// ring has to be emptied. The capture then stays open with its 10239 bytes, so that a later close
// can try again; only flush_capture_on_exit(true) gives the text up.
TEST_F(CaptureTest, AFullDiskStopsCapturingAndKeepsTheText) {
  ASSERT_EQ(open_capture("/dev/full", "A"), -1);
  const std::string text = lines(1, 1279) + "1234567";
  capture(text);
  capture("!");  // the ring is full: the write fails
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].find("Can't write Terminal Save"), std::string::npos);
  EXPECT_NE(asked_[0].find("/dev/full: No space left on device"), std::string::npos);
  EXPECT_NE(asked_[0].find("10239 bytes not written"), std::string::npos);
  EXPECT_EQ(core::active_settings().save_file, 0);
  EXPECT_TRUE(capture_state().open);
  EXPECT_EQ(capture_state().head, 0u);  // nothing given up

  // CLOSE tries again, fails again and keeps everything.
  EXPECT_EQ(close_capture(), 8);
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_TRUE(capture_state().open);
  EXPECT_FALSE(screen::dialog_state().notice_open);

  // The way out closes it all the same, saying what was lost.
  flush_capture_on_exit(true);
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_NE(asked_[2].find("10239 bytes could not be written"), std::string::npos);
  EXPECT_FALSE(capture_state().open);
}

// A file-size limit makes writes fail part way; once it is lifted, the next try writes the rest.
TEST_F(CaptureTest, WhatAFailedWriteLeftIsWrittenLater) {
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default; ignored, it leaves the
  // write to fail with an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  const std::string text = lines(1, 1279) + "1234567";
  capture(text);

  struct rlimit small = old_limit;
  // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
  // limit again. 40 bytes are five of the fourteen lines due.
  small.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  capture("!");  // 40 of the 112 bytes go out
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(file("CAP.TXT").size(), 40u);
  EXPECT_EQ(core::active_settings().save_file, 0);
  // The 40 bytes already out must not be repeated: the close goes on from where the failed write
  // stopped, and the "!" still follows the text.
  EXPECT_EQ(close_capture(), 2);
  EXPECT_EQ(file("CAP.TXT"), text + "!");
}

// sync_capture brings the open file into line with save_file, asking for a name when the setting
// is on and nothing is open. Refusing the name turns the setting back off, so the two agree again.
TEST_F(CaptureTest, SyncFollowsTheSetting) {
  sync_capture();
  EXPECT_FALSE(capture_state().open);
  EXPECT_EQ(status_draws_, 1);

  core::program_state().host_running = true;
  core::active_settings().save_file = 1;
  sync_capture();
  EXPECT_FALSE(capture_state().open);
  EXPECT_EQ(status_draws_, 1);  // nothing at all while the host runs

  core::program_state().host_running = false;
  type("<esc>");
  sync_capture();
  EXPECT_FALSE(capture_state().open);
  EXPECT_EQ(core::active_settings().save_file, 0);

  core::active_settings().save_file = 1;
  type("<enter>");
  sync_capture();
  EXPECT_TRUE(capture_state().open);
  EXPECT_EQ(core::active_settings().save_file, 1);
  EXPECT_TRUE(std::filesystem::exists("TERMDATA.SAV"));
}

// The events run in the order ab, Alt-S, cd, Alt-S, ef, Scroll Lock, which ends the session with
// 255. Text that comes during the pause is still drawn, so the screen has abcdef while the file
// has abef.
TEST_F(CaptureTest, AltSPausesCapturingIntoTheSameFile) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  arrive("ab");
  type_later("<alts>", 100);
  arrive("cd", 6);
  type_later("<alts>", 600);
  arrive("ef", 16);
  scroll_lock_later(1200);
  EXPECT_EQ(terminal_session(), 255);
  EXPECT_EQ(row(1), "abcdef");
  EXPECT_TRUE(capture_state().open);
  EXPECT_EQ(core::active_settings().save_file, 1);
  EXPECT_EQ(close_capture(), 2);
  EXPECT_EQ(file("CAP.TXT"), "abef");
}

// Polls enough for the idle gate to run its hooks (every 64th poll) a few times.
void poll_a_while(platform::IdleGate& gate) {
  for (int i = 0; i < 256; ++i) gate.activity();
}

TEST_F(CaptureTest, WhatComesReachesTheFileWithinTwoSecondsAndStaysForTheReview) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  capture(lines(1, 3));
  poll_a_while(gate);
  EXPECT_EQ(file("CAP.TXT"), "");
  // Stops 1 ms short of the interval to show that the write waits for the full time; the next
  // advance supplies the last millisecond.
  clock.advance_ns(kSyncIntervalNs - 1'000'000);
  poll_a_while(gate);
  EXPECT_EQ(file("CAP.TXT"), "");
  clock.advance_ns(1'000'000);
  poll_a_while(gate);
  EXPECT_EQ(file("CAP.TXT"), lines(1, 3));
  EXPECT_EQ(capture_state().head, 0u);  // the review still starts at the first line

  // An idle program wakes for what came last; nothing is written twice, through a full ring too.
  capture(lines(4, 2));
  poll_a_while(gate);
  gate.block();
  poll_a_while(gate);
  EXPECT_EQ(file("CAP.TXT"), lines(1, 5));
  // 2000 lines are 16000 bytes, more than the ring holds, so it must be emptied on the way
  // although its oldest 40 bytes are in the file already.
  capture(lines(6, 2000));
  EXPECT_EQ(close_capture(), 2);
  EXPECT_EQ(file("CAP.TXT"), lines(1, 2005));
}

TEST_F(CaptureTest, AFailedSyncStopsCapturingOnceAndKeepsTheText) {
  ASSERT_EQ(open_capture("/dev/full", "A"), -1);
  capture(lines(1, 3));
  poll_a_while(gate);
  clock.advance_ns(kSyncIntervalNs);
  poll_a_while(gate);
  // A second interval passes with the text still unwritten, and asked_ must still hold one
  // message; otherwise an idle program would report the same failure again and again.
  clock.advance_ns(kSyncIntervalNs);
  poll_a_while(gate);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].find("24 bytes not written"), std::string::npos);
  EXPECT_EQ(core::active_settings().save_file, 0);
  EXPECT_TRUE(capture_state().open);
}

// The outcome comes back as a string, empty on success, instead of a box that would wait for an
// answer. Unlike close_capture after a failed write, this closes the capture even when bytes are
// lost.
TEST_F(CaptureTest, AnUnattendedEndWritesTheRingWithoutABox) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  capture("kept");
  EXPECT_EQ(close_capture_unattended(), "");
  EXPECT_EQ(file("CAP.TXT"), "kept");
  EXPECT_FALSE(capture_state().open);
  ASSERT_EQ(open_capture("/dev/full", "A"), -1);
  capture("lost");
  EXPECT_EQ(close_capture_unattended(),
            "ERROR: Can't write Terminal Save: /dev/full: No space left on device; 4 bytes could not be written.");
  EXPECT_FALSE(capture_state().open);
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(screen::dialog_state().notice_open);
}

TEST_F(CaptureTest, TimestampsBeginEveryCapturedLineWhenTheSettingIsOn) {
  const time_t at = test::local_moment(2026, 12, 31, 9, 5, 7);
  // 42'999'999 ns is just under 43 ms and the stamps read .042, so milliseconds are cut off and
  // not rounded.
  platform::set_wall_clock_source([at] { return timespec{at, 42'999'999}; });
  struct Case {
    const char* setting;  // capture.timestamps, or null for none
    const char* expected;
  };
  // A stamp is put before the first byte of a line, so the empty line gets one and so does the
  // unfinished last line.
  const Case cases[] = {
      {nullptr, "ab\r\ncd\r\n\r\ne"},
      {"off", "ab\r\ncd\r\n\r\ne"},
      {"on", "09:05:07.042 ab\r\n09:05:07.042 cd\r\n09:05:07.042 \r\n09:05:07.042 e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    // Clears what an earlier row set, so that each row runs with its own setting alone.
    core::reset_own_settings_state();
    if (c.setting != nullptr) core::set_own_setting(kTimestampsSetting, c.setting);
    ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
    capture("ab\r\ncd\r\n\r\ne");
    EXPECT_EQ(close_capture(), 2);
    EXPECT_EQ(file("CAP.TXT"), c.expected);
  }
  // Through a full ring every line keeps its stamp, in order.
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  // The setting is still on from the last row. Each line grows from 8 to 21 bytes, 42000 in all,
  // so the ring fills several times.
  capture(lines(1, 2000));
  EXPECT_EQ(close_capture(), 2);
  std::string expected;
  for (int i = 1; i <= 2000; ++i) expected += "09:05:07.042 " + lines(i, 1);
  EXPECT_EQ(file("CAP.TXT"), expected);
  core::reset_own_settings_state();
  platform::reset_wall_clock_source();
}

TEST_F(CaptureTest, TheWayOutWritesTheRing) {
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  capture("kept");
  flush_capture_on_exit();
  EXPECT_EQ(file("CAP.TXT"), "kept");
  EXPECT_FALSE(capture_state().open);
  EXPECT_FALSE(screen::dialog_state().notice_open);
  EXPECT_TRUE(asked_.empty());
  flush_capture_on_exit();  // nothing open: nothing to say
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace quorin::terminal
