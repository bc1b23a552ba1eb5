// PRINT's sender and WAIT on the virtual clock: what reaches the line and when, what WAIT takes
// as its target, its two limits and the ways it ends.
#include <cstring>
#include <string>
#include <vector>

#include "commands/split_words.h"
#include "core/config_record.h"
#include "scripts/script_fixture.h"
#include "scripts/wait_command.h"
#include "serial/line.h"
#include "support/param_names.h"
#include "terminal/capture.h"

namespace quorin::scripts {
namespace {

// Runs PRINT and WAIT as single commands and checks the exact bytes sent, the status and the clock
// ticks used. The PRINT table sets the enter key, runs one line and compares the bytes. The WAIT
// tests first schedule text, keys or a carrier drop relative to the present tick, then run the
// command and measure how long it took. That order matters, because the command returns only after
// it has succeeded or given up.
struct PrintCase {
  const char* name;
  const char* line;
  bool cr_lf;
  const char* sent;
};
using ::quorin::test::PrintTo;

class PrintTest : public ScriptTest, public ::testing::WithParamInterface<PrintCase> {};

// With enter_key at 1 a carriage return is followed by a line feed. Text mode must be off again
// after the command.
TEST_P(PrintTest, SendsTheTextAndDecidesOnTheCr) {
  core::active_settings().enter_key = GetParam().cr_lf ? 1 : 0;
  EXPECT_EQ(run(GetParam().line), core::kStatusDone);
  EXPECT_EQ(sent(), GetParam().sent);
  EXPECT_FALSE(serial::line_state().text_mode);
}

// A semicolon holds back the carriage return only directly after the closing quote, or after
// exactly one space behind an unquoted word. So ATZ ; sends ATZ, while two spaces, or a space
// after the quote, bring the return back. In ATZ; the semicolon is part of the text and is sent.
const PrintCase kPrintCases[] = {
    {"Quoted", "PRINT \"HELLO\"", false, "HELLO\r"},
    {"QuotedCrLf", "PRINT \"HELLO\"", true, "HELLO\r\n"},
    {"QuotedSpaces", "PRINT \"A  B\"", false, "A  B\r"},
    {"SemicolonAfterQuote", "PRINT \"ATZ\";", false, "ATZ"},
    {"SemicolonAfterQuoteThenSpace", "PRINT \"ATZ\"; ", false, "ATZ"},
    {"SpaceSemicolonThenSpace", "PRINT ATZ ; ", false, "ATZ"},
    {"SpaceThenSemicolon", "PRINT ATZ ;", false, "ATZ"},
    {"TwoSpacesThenSemicolon", "PRINT ATZ  ;", false, "ATZ\r"},
    {"QuoteSpaceSemicolon", "PRINT \"ATZ\" ;", false, "ATZ\r"},
    {"NoSemicolon", "PRINT ATZ", false, "ATZ\r"},
    {"NoClosingQuote", "PRINT \"ATZ", false, "ATZ\r"},
    {"SemicolonInsideWord", "PRINT ATZ;", false, "ATZ;\r"},
    {"StopsAtInnerQuote", "PRINT \"AB\"CD", false, "AB\r"},
    {"CaretCrGainsLf", "PRINT \"A^MB\"", true, "A\r\nB\r\n"},
    {"CaretEscape", "PRINT \"^[[0m\";", false, "\x1b[0m"},
    {"CaretBeforeDigit", "PRINT \"^1\";", false, "^1"},
    {"Empty", "PRINT", false, "\r"},
    {"EmptyQuotes", "PRINT \"\";", false, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, PrintTest, ::testing::ValuesIn(kPrintCases),
                         [](const ::testing::TestParamInfo<PrintCase>& c) { return std::string(c.param.name); });

// Four letters and the carriage return make five bytes with four gaps of at least one tick. The
// bound of 6 leaves two ticks of slack.
TEST_F(ScriptTest, PrintSendsOneCharacterEveryClockTick) {
  std::vector<uint64_t> at;
  line_.responder = [&](test::FakeDriver&, uint8_t) { at.push_back(ticks_now()); };
  run("PRINT \"ABCD\"");
  ASSERT_EQ(at.size(), 5u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 1u) << i;
  EXPECT_LE(at.back() - at.front(), 6u);
}

// WAIT from the dispatcher, with its status and the ticks it took.
struct WaitResult {
  core::CommandStatus status;
  uint64_t ticks;
};

class WaitTest : public ScriptTest {
 protected:
  // Ticks are counted from just before the command, so limits can be compared exactly even when
  // earlier waits in the same test have moved the clock.
  WaitResult wait(const char* line) {
    const uint64_t start = ticks_now();
    const core::CommandStatus status = run(line);
    return {status, ticks_now() - start};
  }
};

TEST_F(WaitTest, FindsTheTextAfterOtherText) {
  arrive("login please, LOGIN:", 30);
  const WaitResult r = wait("WAIT \"LOGIN:\"");
  EXPECT_EQ(r.status, core::kStatusDone);
  EXPECT_LT(r.ticks, 40u);
  EXPECT_FALSE(serial::line_state().text_mode);
}

// The return comes 95 ticks after the other text, inside the default ten seconds allowed after a
// character, so the wait is still running to see it.
TEST_F(WaitTest, CaretMWaitsForACarriageReturn) {
  arrive("no return yet", 5);
  arrive("\r", 100);
  const WaitResult r = wait("WAIT \"^M\"");
  EXPECT_EQ(r.status, core::kStatusDone);
  EXPECT_GE(r.ticks, 100u);
}

TEST_F(WaitTest, AOneCharacterWordSucceedsAtTheFirstCharacter) {
  arrive("x", 50);
  const WaitResult r = wait("WAIT X");
  EXPECT_EQ(r.status, core::kStatusDone);
  EXPECT_GE(r.ticks, 50u);
  EXPECT_LT(r.ticks, 55u);
}

// The second number is the limit while nothing has come, here 2 seconds, and the first does not
// count yet. Giving up shows no box.
TEST_F(WaitTest, GivesUpAfterTheFirstLimitWhenNothingComes) {
  const WaitResult r = wait("WAIT \"OK\" 5 2");
  EXPECT_EQ(r.status, core::kStatusFailed);
  EXPECT_EQ(r.ticks, 2u * 20u + 1u);  // 20 units of two ticks, and the one tick of arming
  EXPECT_TRUE(boxes_.empty());
}

// The silent wait lasts 600 tenths of a second. One arriving A switches to the shorter limit of
// 100 tenths, counted from that character.
TEST_F(WaitTest, TheDefaultsAreTenAndSixtySeconds) {
  const WaitResult silent = wait("WAIT \"OK\"");
  EXPECT_EQ(silent.status, core::kStatusFailed);
  EXPECT_EQ(silent.ticks, 2u * 600u + 1u);
  arrive("A", 0);
  const WaitResult after_one = wait("WAIT \"OK\"");
  EXPECT_EQ(after_one.status, core::kStatusFailed);
  EXPECT_EQ(after_one.ticks, 2u * 100u + 1u);
}

// The O comes at tick 10, then 1 second of silence is 20 ticks and arming adds one: 31, far below
// the 30 second limit.
TEST_F(WaitTest, SilenceAfterACharacterEndsItAfterTheAfterEachLimit) {
  arrive("O", 10);
  const WaitResult r = wait("WAIT \"OK\" 1 30");
  EXPECT_EQ(r.status, core::kStatusFailed);
  EXPECT_EQ(r.ticks, 10u + 2u * 10u + 1u);
}

// The X makes the first-character limit zero, so WAIT gives up before the text arrives at tick 10.
TEST_F(WaitTest, ANonNumberLimitIsZero) {
  arrive("OK", 10);
  EXPECT_EQ(wait("WAIT \"OK\" 5 X").status, core::kStatusFailed);
}

TEST_F(WaitTest, EscStopsIt) {
  type_at(40, kEscWord);
  const WaitResult r = wait("WAIT \"OK\"");
  EXPECT_EQ(r.status, core::kStatusFailed);
  EXPECT_LT(r.ticks, 45u);
}

TEST_F(WaitTest, ACarrierThatDropsEndsItAtOnce) {
  line_.carrier = 1;
  // The line and the program's record of it must both start with the carrier up, or the drop at
  // tick 30 would not be seen as a change.
  serial::line_state().carrier_state = 1;
  line_.carrier_at(0, 30);
  const WaitResult r = wait("WAIT \"OK\"");
  EXPECT_EQ(r.status, core::kStatusFailed);
  EXPECT_LT(r.ticks, 100u);  // the modem set-up after the drop, not the minute of the limit
}

TEST_F(WaitTest, WithoutATextItSaysSo) {
  EXPECT_EQ(run("WAIT"), core::kStatusFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "\nWAIT: Missing Parameter\n");
}

// The target ends a text of 250 + 1 + 60 = 311 characters.
TEST_F(WaitTest, ALongTargetIsFoundAfterMoreThanAHistoryOfText) {
  const std::string target(60, 'Z');
  arrive(std::string(250, 'z') + "y" + target, 5);
  EXPECT_EQ(wait(("WAIT \"" + target + "\"").c_str()).status, core::kStatusDone);
}

// WAIT compares the text as it is shown: the line feed in the target never came over the line but
// was added by the display setting.
TEST_F(WaitTest, ReceivedCrShowsWithItsLfWhenSoSet) {
  core::active_settings().display_cr = 1;
  arrive("A\rB", 5);
  EXPECT_EQ(wait("WAIT \"^M^JB\"").status, core::kStatusDone);
}

// The # is filtered out before the comparison, so O#K matches OK.
TEST_F(WaitTest, TheInputFilterAppliesWhileItWaits) {
  core::active_settings().in_filter = 1;
  std::strcpy(core::config().filter_string, "#");
  arrive("O#K", 5);
  EXPECT_EQ(wait("WAIT \"OK\" 1 1").status, core::kStatusDone);
}

TEST_F(WaitTest, RunsWithoutTheDispatcher) {
  arrive("C:\\>", 20);
  const commands::SplitLine line("WAIT \"C:\\>\"");
  EXPECT_EQ(wait_command(line.words()), core::kStatusDone);
}

// The capture stops at the matched $, without the space that followed it. The file is closed
// before it is read so that its contents are complete.
TEST_F(WaitTest, WhatItShowsGoesIntoAnOpenCaptureFile) {
  ASSERT_EQ(terminal::open_capture("CAP.TXT", "D"), -1);
  arrive("motd: hello\r\n$ ", 5);
  EXPECT_EQ(wait("WAIT \"$\"").status, core::kStatusDone);
  EXPECT_EQ(terminal::close_capture(), core::kStatusDone);
  std::ifstream in(folder_ / "CAP.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "motd: hello\r\n$");
}

// The text comes at tick 1000, before the 60 second limit. Fewer than 10 blocks show that the wait
// sleeps through to an event instead of waking on each tick.
TEST_F(WaitTest, SleepsUntilTheByteOrTheDeadline) {
  arrive("OK", 1000);
  const uint64_t blocks = clock.blocks();
  EXPECT_EQ(wait("WAIT \"OK\"").status, core::kStatusDone);
  EXPECT_LT(clock.blocks() - blocks, 10u);
}

}  // namespace
}  // namespace quorin::scripts
