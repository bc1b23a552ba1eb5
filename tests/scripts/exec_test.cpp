// Command files run through EXEC: the directives as tables of files and what they send, the
// labels, subroutines and chaining, and the files and keys that must not break a run.
#include <string>

#include "core/hooks.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "scripts/script_fixture.h"
#include "support/param_names.h"

namespace quorin::scripts {
namespace {

// Runs small command files through EXEC and compares the bytes put on the line, the echoed window
// text, the message boxes and the returned status with what is expected. The table cases go
// through one parameterised test that writes T.CMD, optionally lets text arrive first, and checks
// only the status and the bytes. The later tests write their own files and schedule keys or breaks
// before calling run(), because run() returns only when the file has ended. Bytes sent pile up
// over several runs in one test unless they are cleared.
struct FileCase {
  const char* name;
  const char* file;
  const char* arriving;  // on the line before the file starts
  // The whole output, compared exactly. The PRINT lines in the table close with a quote and
  // semicolon, which is why no carriage return appears here.
  const char* sent;
};
using ::quorin::test::PrintTo;

class ExecFileTest : public ScriptTest, public ::testing::WithParamInterface<FileCase> {};

// Even the cases that abandon their file expect kStatusDone: a missing label stops the run but is
// not a failure of EXEC.
TEST_P(ExecFileTest, SendsWhatTheDirectivesLetRun) {
  write("T.CMD", GetParam().file);
  // The text has to be scheduled before run(), since WAIT in the file is already over when run()
  // returns. With nothing scheduled, each WAIT "OK" 1 1 fails on its short limit.
  if (GetParam().arriving[0] != '\0') arrive(GetParam().arriving, 0);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), GetParam().sent);
}

// A line runs from left to right until something ends it. In IfFalseElseRuns nothing arrives, so
// WAIT fails, #IF does not hold, #ELSE sends E and jumps to SKIP, which sends 2. In
// ASecondIfIsNotEvaluated the first condition sends A, and the second #IF with the #END behind it
// is passed over, so the next line still sends C. An #ELSE needs an #IF that failed before it, and
// the first #ELSE uses that failure up. #REPEAT stops at the first success, so a count of 3 still
// sends one A.
const FileCase kFileCases[] = {
    {"CommentsAndLabelsDoNothing", "; print \"no\"\n:L\nprint \"a\";\n", "", "A"},
    {"TextIsCapitalsAndSpacesCollapse", "PRINT \"a  b\";\n", "", "A B"},
    {"TabIsASpace", "PRINT\t\"X\";\n", "", "X"},
    {"NoFinalNewline", "PRINT \"A\";", "", "A"},
    {"CrLfLines", "PRINT \"A\";\r\nPRINT \"B\";\r\n", "", "AB"},
    {"ParenthesisedCommand", "(PRINT \"A\";) PRINT \"B\";\n", "", "A"},
    {"IfTrueJumps", "#IF (WAIT \"OK\" 1 1) #GOTO DONE\nPRINT \"X\";\n:DONE\nPRINT \"D\";\n", "OK", "D"},
    {"IfFalseElseRuns",
     "#IF (WAIT \"OK\" 1 1) #GOTO DONE\n#ELSE (PRINT \"E\";) #GOTO SKIP\nPRINT \"X\";\n:SKIP\nPRINT \"2\";\n:DONE\n",
     "", "E2"},
    {"ElseNotWantsAFailure", "#IF (WAIT \"OK\" 1 1) #END\n#ELSENOT (WAIT \"NO\" 1 1) #GOTO S\nPRINT \"X\";\n:S\n", "",
     ""},
    {"ElseWithoutFalseIfDoesNothing", "#ELSE (PRINT \"A\";) #GOTO S\nPRINT \"B\";\n:S\n", "", "B"},
    {"ElseUsedOnce", "#IF (WAIT \"OK\" 1 1) #END\n#ELSE (PRINT \"A\";)\n#ELSE (PRINT \"B\";)\n", "", "A"},
    {"IfNotEndsTheBlock", "#IFNOT (WAIT \"OK\" 1 1) #END\nPRINT \"X\";\n", "", ""},
    {"IfNotFalseSkipsTheLine", "#IFNOT (WAIT \"OK\" 1 1) #END\nPRINT \"X\";\n", "OK", "X"},
    {"OnlyDirectivesFollowACondition", "#IF (BELL) PRINT \"X\"\n", "", ""},
    {"ASecondIfIsNotEvaluated", "#IF (PRINT \"A\";) #IF (PRINT \"B\";) #END\nPRINT \"C\";\n", "", "AC"},
    {"IfWithoutConditionDoesNotHold", "#IF\n#ELSE (PRINT \"E\";)\n", "", "E"},
    {"RepeatStopsAtTheFirstSuccess", "#REPEAT (PRINT \"A\";) 3\n", "", "A"},
    {"RepeatZeroNeverRuns", "#REPEAT (PRINT \"A\";) 0\n", "", ""},
    {"RepeatWithALetterRunsOnce", "#REPEAT (PRINT \"A\";) X\n", "", "A"},
    {"RepeatWithoutCountRunsOnce", "#REPEAT (PRINT \"A\";)\n", "", "A"},
    {"RepeatAloneDoesNothing", "#REPEAT\nPRINT \"B\";\n", "", "B"},
    {"LabelsForwardAndBackward", "#GOTO B\n:A\nPRINT \"A\";\n#GOTO C\n:B\nPRINT \"B\";\n#GOTO A\n:C\n", "", "BA"},
    {"FirstOfTwoEqualLabels", "#GOTO A\n:A\nPRINT \"1\";\n#END\n:A\nPRINT \"2\";\n", "", "1"},
    {"LongLabelNamesAreCutAlike", "#GOTO LONGLABEL12\nPRINT \"X\";\n:LONGLABEL12\nPRINT \"L\";\n", "", "L"},
    {"MissingLabelAbandons", "#GOTO NOWHERE\nPRINT \"X\";\n", "", ""},
    {"GotoWithoutLabelAbandons", "#GOTO\nPRINT \"X\";\n", "", ""},
    {"DoRunsASubroutineAndReturns", "#DO SUB\nPRINT \"3\";\n#END\n:SUB\nPRINT \"S\";\n#END\n", "", "S3"},
    {"ASubroutineWithoutEndReturnsAtTheEnd", "#DO SUB\nPRINT \"R\";\n#GOTO OUT\n:SUB\nPRINT \"S\";\n:OUT\n", "",
     "SR"},
    {"DoWithoutLabelAbandons", "#DO\nPRINT \"X\";\n", "", ""},
    {"AbandonReachesEveryLevel", "#DO A\nPRINT \"X\";\n:A\n#DO B\nPRINT \"Y\";\n:B\n#GOTO NOWHERE\n", "", ""},
    {"GotoInsideASubroutineStaysInIt", "#DO S\nPRINT \"3\";\n#END\n:S\n#GOTO T\nPRINT \"X\";\n:T\nPRINT \"T\";\n#END\n",
     "", "T3"},
    {"AnEmptyLineDoesNothing", "\n\n   \nPRINT \"A\";\n", "", "A"},
};
// The case name becomes part of the test name, so googletest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, ExecFileTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& c) { return std::string(c.param.name); });

// The window text joins its rows with a bar. Comments and labels are echoed like commands, and all
// three lines appear in capitals although the file has small letters.
TEST_F(ScriptTest, EchoesEveryLineBetweenTheBannerAndDone) {
  write("T.CMD", ";hello\n:lab\nPRINT \"a\";\n");
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(window_text(),
            "**********  COMMAND FILE EXECUTION **********|;HELLO|:LAB|PRINT \"A\";|"
            "------------------- DONE -------------------");
  EXPECT_FALSE(core::program_state().command_file_active);
}

// The 100 characters split as 79 + 21. The first piece has no closing quote and no semicolon, so
// its PRINT adds a carriage return; the second ends in a quote and semicolon and adds none. Moving
// the split by one character would change both the echo and the bytes sent.
TEST_F(ScriptTest, AHundredCharacterLineRunsAsTwoPieces) {
  const std::string first = "PRINT \"" + std::string(72, 'X');  // 79 characters, no closing quote
  const std::string second = "PRINT \"YYYYYYYYYYYY\";";        // 21 characters
  write("T.CMD", first + second + "\n");
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), std::string(72, 'X') + "\rYYYYYYYYYYYY");
  EXPECT_NE(window_text().find("|" + first + "|" + second + "|"), std::string::npos);
}

// The message follows the echoed line on the same row, and the DONE rule still comes on the next
// one. #DO has its own wording, so a change to one message must not touch the other.
TEST_F(ScriptTest, AMissingLabelSaysSoAndStillEndsWithDone) {
  write("T.CMD", "#GOTO NOWHERE\n");
  run("EXEC T.CMD");
  EXPECT_NE(window_text().find("|#GOTO NOWHERE(Goto) Bad name found|---"), std::string::npos) << window_text();
  write("T.CMD", "#DO NOWHERE\n");
  run("EXEC T.CMD");
  EXPECT_NE(window_text().find("(Do) Bad name found"), std::string::npos);
}

// The subroutine calls itself for ever unless it is limited. The file itself sends the first R and
// each accepted #DO one more, so 33 of them mean 32 nested calls, with the 33rd refused. No X is
// sent, because the refusal abandons the levels above as well.
TEST_F(ScriptTest, DoStopsAtItsDepthLimit) {
  write("T.CMD", ":R\nPRINT \"R\";\n#DO R\nPRINT \"X\";\n");
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), std::string(33, 'R'));
  EXPECT_NE(window_text().find("(Do) Too deep"), std::string::npos);
}

// A limit of 1 second is 10 units of two ticks, plus one tick of arming, so a failing WAIT takes
// 21 ticks. Three tries take 63, which leaves no room for a pause between them.
TEST_F(ScriptTest, RepeatTriesAFailingCommandCountTimes) {
  write("T.CMD", "#REPEAT (WAIT \"OK\" 1 1) 3\n");
  const uint64_t start = ticks_now();
  run("EXEC T.CMD");
  EXPECT_EQ(ticks_now() - start, 3u * 21u);
}

// The mask starts with both channels and must hold only the local one after the run. The nested
// EXEC is refused with a message in the window, while the outer file still ends with kStatusDone.
TEST_F(ScriptTest, CommandsRunWithTheLocalChannelsOnlyAndExecIsRefused) {
  core::program_state().output_mask = core::kChannelLocal | core::kChannelRemote;
  write("T.CMD", "EXEC T.CMD\n");
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(core::program_state().output_mask, core::kChannelLocal);
  EXPECT_NE(window_text().find("|EXEC T.CMD|Command not allowed!|"), std::string::npos) << window_text();
}

// A name that cannot be opened gives a box and kStatusFailed, but no name at all is
// kStatusBadParameter. The active flag must be down after the failed open, or the program would go
// on as if a file were running.
TEST_F(ScriptTest, AFileThatCannotBeOpened) {
  EXPECT_EQ(run("EXEC MISSING.CMD"), core::kStatusFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "\nFile Not Found.\n");
  EXPECT_FALSE(core::program_state().command_file_active);
  EXPECT_EQ(run("EXEC"), core::kStatusBadParameter);
}

// Nothing arrives, so the #IF in A.CMD fails and leaves an #ELSE owed. #CHAIN closes A.CMD with
// its own DONE before B.CMD opens with a new banner, and the #ELSE there still sends E. The X
// after #CHAIN is never reached.
TEST_F(ScriptTest, ElsePendingCarriesIntoTheChainedFile) {
  write("A.CMD", "#IF (WAIT \"OK\" 1 1) #END\n#CHAIN B.CMD\nPRINT \"X\";\n");
  write("B.CMD", "#ELSE (PRINT \"E\";)\n");
  EXPECT_EQ(run("EXEC A.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "E");
  EXPECT_EQ(window_text(),
            "**********  COMMAND FILE EXECUTION **********|#IF (WAIT \"OK\" 1 1) #END|#CHAIN B.CMD|"
            "------------------- DONE -------------------|**********  COMMAND FILE EXECUTION **********|"
            "#ELSE (PRINT \"E\";)|------------------- DONE -------------------");
}

// A chain does not return to the caller: neither Y, after the #CHAIN, nor X, after the #DO, is
// sent.
TEST_F(ScriptTest, ChainInsideASubroutineEndsTheFile) {
  write("A.CMD", "#DO S\nPRINT \"X\";\n:S\n#CHAIN B.CMD\nPRINT \"Y\";\n");
  write("B.CMD", "PRINT \"B\";\n");
  EXPECT_EQ(run("EXEC A.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "B");
}

// The status of a chain is that of the file it leads to, so a missing one turns the whole EXEC
// into a failure. A #CHAIN with no name only prints a message and ends the file normally.
TEST_F(ScriptTest, ChainToAMissingFileOrWithoutAName) {
  write("A.CMD", "#CHAIN NOFILE.CMD\n");
  EXPECT_EQ(run("EXEC A.CMD"), core::kStatusFailed);
  EXPECT_EQ(boxes_.back(), "\nFile Not Found.\n");
  write("A.CMD", "#CHAIN\n");
  EXPECT_EQ(run("EXEC A.CMD"), core::kStatusDone);
  EXPECT_NE(window_text().find("#CHAIN|CHAIN: Missing command file name.|---"), std::string::npos);
}

// Presses Ctrl-Break or types a key after the idle gate has run its poll hooks `after` times
// (every 64th poll), so that a loop that never waits is still interrupted.
class BreakInLoopTest : public ScriptTest {
 protected:
  // Each call adds a hook with its own counter, so two calls count independently from the same
  // start. The counter is compared for equality, which makes each hook act once, on call number
  // `after`, and do nothing afterwards.
  void press_after(int after, bool esc) {
    gate.add_poll_hook([this, after, esc, seen = 0]() mutable {
      if (++seen != after) return;
      if (esc) {
        keyboard.push(kEscWord);
      } else {
        keyboard.press_break();
      }
    });
  }
};

TEST_F(BreakInLoopTest, CtrlBreakStopsAnEndlessGotoLoop) {
  write("T.CMD", ":A\n#GOTO A\n");
  press_after(20, false);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_NE(window_text().find("DONE"), std::string::npos);
}

TEST_F(BreakInLoopTest, EscStopsAnEndlessGotoLoop) {
  write("T.CMD", ":A\n#GOTO A\n");
  press_after(20, true);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
}

// One Esc inside a subroutine lets it run on to its end, and this one has none. The second, at
// hook call 40, has to break the loop itself, and X must stay unsent.
TEST_F(BreakInLoopTest, ASecondEscStopsAnEndlessLoopInsideASubroutine) {
  write("T.CMD", "#DO S\nPRINT \"X\";\n:S\n#GOTO S\n");
  press_after(20, true);
  press_after(40, true);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "");
}

// The Esc is queued before the file starts. S still sends A and its #DO T still sends C, but B and
// X, the lines after the two calls, are not run.
TEST_F(ScriptTest, EscInsideASubroutineLetsItRunToItsEndAndThenEndsTheFile) {
  write("T.CMD", "#DO S\nPRINT \"X\";\n#END\n:S\nPRINT \"A\";\n#DO T\nPRINT \"B\";\n#END\n:T\nPRINT \"C\";\n#END\n");
  keyboard.push(kEscWord);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "AC");  // the inner #DO ran on to its end too; the abandonment then reached every level
  EXPECT_NE(window_text().find("DONE"), std::string::npos);
}

// The run must look for Esc without eating other keys: all three words are still queued, in order,
// at the end. The block count must grow too, since a wait that returned at once for a pending key
// would spin through WAIT and TI.
TEST_F(ScriptTest, KeysTypedWhileAFileRunsStayForTheProgram) {
  write("T.CMD", "PRINT \"A\";\nWAIT \"OK\" 1 1\nTI 0.01\nPRINT \"B\";\n#DO S\n#END\n:S\nPRINT \"C\";\n#END\n");
  for (const uint16_t word : {uint16_t{0x1E61}, uint16_t{0x1C0D}, uint16_t{0x3062}}) keyboard.push(word);
  const uint64_t blocks = clock.blocks();
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "ABC");
  EXPECT_GT(clock.blocks(), blocks) << "the keys left waiting kept WAIT and TI from sleeping";
  ASSERT_EQ(keyboard.state().count, 3u);
  EXPECT_EQ(*keyboard.state().pop(), 0x1E61);
  EXPECT_EQ(*keyboard.state().pop(), 0x1C0D);
  EXPECT_EQ(*keyboard.state().pop(), 0x3062);
}

// The Esc is taken out from between two other keys and stops the file after its first line.
TEST_F(ScriptTest, AnEscBehindOtherKeysIsTakenAndTheOthersStayInOrder) {
  write("T.CMD", "PRINT \"A\";\nPRINT \"B\";\n");
  for (const uint16_t word : {uint16_t{0x1E61}, kEscWord, uint16_t{0x3062}}) keyboard.push(word);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "A");
  ASSERT_EQ(keyboard.state().count, 2u);
  EXPECT_EQ(*keyboard.state().pop(), 0x1E61);
  EXPECT_EQ(*keyboard.state().pop(), 0x3062);
}

// Each turn of the first loop takes about 21 ticks, so the break at 500 falls among many waits.
// The second file never loops by label; the break must also end a run that keeps starting files.
TEST_F(ScriptTest, CtrlBreakStopsALoopThatWaitsAndAFileChainedToItself) {
  write("T.CMD", ":A\n#IF (WAIT \"OK\" 1 1) #END\n#GOTO A\n");
  break_at(500);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_LT(ticks_now(), 600u);
  write("S.CMD", "PRINT \"S\";\n#CHAIN S.CMD\n");
  break_at(30);
  EXPECT_EQ(run("EXEC S.CMD"), core::kStatusDone);
  EXPECT_GE(sent().size(), 3u);
}

// Without limits WAIT would last 60 seconds, about 1200 ticks. Esc at tick 40 makes it fail,
// #IFNOT then holds, and the file goes on to send N instead of being abandoned.
TEST_F(ScriptTest, EscDuringWaitEndsOnlyTheWait) {
  write("T.CMD", "#IFNOT (WAIT \"OK\") #GOTO NO\nPRINT \"Y\";\n#END\n:NO\nPRINT \"N\";\n");
  type_at(40, kEscWord);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "N");
  EXPECT_LT(ticks_now(), 60u);
}

// Unlike Esc, a break returns to the line after the #DO, so R is sent.
TEST_F(ScriptTest, CtrlBreakInsideASubroutineEndsOnlyTheSubroutine) {
  write("T.CMD", "#DO S\nPRINT \"R\";\n#END\n:S\n#IF (WAIT \"OK\" 1 1) #END\n#GOTO S\n");
  break_at(200);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "R");
}

// Each failing command shows its message and the file runs on, nobody being there to press a key.
TEST_F(ScriptTest, NoErrorInAFileWaitsForAKey) {
  core::hooks().ask = screen::ask;  // the real box, which looks at the keys
  for (const char* line : {"SX", "SX NOFILE.BIN", "SHOW", "SHOW NOFILE.TXT", "BPS 12345", "TI 99:99", "WAIT", "DIAL",
                           "RX", "OPEN CAP.TXT X", "CLOSE"}) {
    SCOPED_TRACE(line);
    write("T.CMD", std::string(line) + "\nPRINT \"Z\";\n");
    // The loop shares one fixture, so the Z of an earlier command would otherwise still be
    // counted.
    line_.sent.clear();
    const uint64_t endless = clock.endless_blocks();
    EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
    EXPECT_EQ(sent(), "Z");
    EXPECT_EQ(clock.endless_blocks(), endless) << "waited for a key";
  }
}

// The formula mixes control characters and bytes from 0x80 up, with no printable ASCII. For i = 1
// it gives 0x81, and for i = 2 it gives 10, a line feed, so the data also breaks into lines.
TEST_F(ScriptTest, ABinaryFileRunsToItsEndWithoutHarm) {
  commands::Interpreter shell("/bin/true");
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += static_cast<char>((i * 37) % 64 < 32 ? (i * 37) % 32 : 0x80 + i % 128);
  write("T.BIN", bytes);
  EXPECT_EQ(run("EXEC T.BIN"), core::kStatusDone);
  EXPECT_NE(window_text().find("DONE"), std::string::npos);
}

// Wherever a long line is cut, the next piece starts with the same character, so it is again a
// comment or a label and sends nothing.
TEST_F(ScriptTest, TenThousandCharacterLinesAreReadInPieces) {
  write("T.CMD", std::string(10000, ';') + "\n" + std::string(10000, ':') + "\nPRINT \"A\";\n");
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "A");
}

// L0 to L81 make 82 labels, and L81 sends 81 % 10 = 1. L82 is one too many, so its #GOTO finds
// nothing.
TEST_F(ScriptTest, TheFirst82LabelsAreKept) {
  std::string file = "#GOTO L81\n";
  for (int i = 0; i < 200; ++i) file += ":L" + std::to_string(i) + "\nPRINT \"" + std::to_string(i % 10) + "\";\n#END\n";
  write("T.CMD", file);
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "1");
  write("T.CMD", "#GOTO L82\n" + file.substr(file.find('\n') + 1));
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  // Still the 1 of the first run, as nothing was cleared; the second run added no byte.
  EXPECT_EQ(sent(), "1");
  EXPECT_NE(window_text().find("(Goto) Bad name found"), std::string::npos);
}

// The filler pushes the label past offset 65535, so a label position kept in 16 bits would jump to
// the wrong place.
TEST_F(ScriptTest, LabelsBeyond64KiloBytesAreFound) {
  std::string file = "#GOTO FAR\n";
  while (file.size() < 70000) file += ";" + std::string(70, '-') + "\n";
  write("T.CMD", file + ":FAR\nPRINT \"F\";\n");
  EXPECT_EQ(run("EXEC T.CMD"), core::kStatusDone);
  EXPECT_EQ(sent(), "F");
}

}  // namespace
}  // namespace quorin::scripts
