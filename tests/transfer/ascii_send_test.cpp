// SA against a far end on the fake line: the bytes sent and the virtual moments they went at,
// Ctrl-S/Ctrl-Q from either side, the S option and the line delay, a Ctrl-Z in the file, the
// prompt a paced send waits for, and the settings given back on every way out.
#include <gtest/gtest.h>

#include "commands/program_files.h"
#include "core/config_file.h"

#include "ascii_fixture.h"

namespace quorin::transfer::test {
namespace {

// The tests drive SA through a hook on the fake line that notes the tick of each byte sent and
// then lets the test react to it, by queuing a prompt, an XOFF or a key. Every command goes
// through send(), which also checks that the channel masks and text mode are as they should be
// afterwards. Reactions must be set up before send() is called, since it returns only when the
// transfer is over.
constexpr uint16_t kCtrlSWord = 0x1F13;
constexpr uint16_t kCtrlQWord = 0x1011;
constexpr uint16_t kEnterWord = 0x1C0D;

class AsciiSendTest : public AsciiTest {
 protected:
  void SetUp() override {
    AsciiTest::SetUp();
    fake_line.responder = [this](quorin::test::FakeDriver&, uint8_t b) {
      // The time is noted before the reaction runs. The reaction is optional, and the test for it
      // is needed because calling an empty std::function throws.
      sent_at_.push_back(ticks());
      if (on_sent_) on_sent_(b);
    };
  }
  // SA's command, checking what every way out must leave behind.
  core::CommandStatus send(const std::string& arguments) {
    // This has to be a copy: a reference would follow the changes SA makes, and the mask
    // comparisons below could never fail.
    const core::ProgramState before = core::program_state();
    const core::CommandStatus status = run("SA " + arguments);
    EXPECT_EQ(core::program_state().output_mask, before.output_mask);
    EXPECT_EQ(core::program_state().input_mask, before.input_mask);
    EXPECT_FALSE(serial::line_state().text_mode);
    return status;
  }
  // The moment the byte at `index` went out.
  uint64_t at(size_t index) const { return sent_at_.at(index) - sent_at_.front(); }
  void prompt_after_each_line(const std::string& prompt, uint64_t after_ticks) {
    // The prompt and delay are captured by value because the hook outlives this call. Only an LF
    // brings the prompt, so files for mode U end their lines with LF rather than CR.
    on_sent_ = [this, prompt, after_ticks](uint8_t b) {
      if (b == '\n') arrive(prompt, after_ticks);
    };
  }
  // All the keys fall due at the same tick and are pushed in the order of the text. Each word
  // carries just the character, with a zero high byte.
  void type_text(uint64_t after_ticks, const std::string& text) {
    for (char c : text) type_at(after_ticks, static_cast<uint8_t>(c));
  }

  std::vector<uint64_t> sent_at_;
  std::function<void(uint8_t)> on_sent_;
};

// The file holds bare CRs, and the line end setting alone decides whether an LF follows each one
// on the line. The letters in both cases show that the mode may be typed either way.
TEST_F(AsciiSendTest, ModesXAndNSendTheFileAsTypedWithTheLineEndSetting) {
  write_text("T.TXT", "one\rtwo\r");
  for (const char* mode : {"X", "n", "xs"}) {
    for (const uint16_t enter_key : {0, 1}) {
      SCOPED_TRACE(std::string(mode) + (enter_key ? " CR/LF" : " CR"));
      fake_line.sent.clear();
      core::active_settings().enter_key = enter_key;
      EXPECT_EQ(send(dos("T.TXT") + " " + mode), core::kStatusDone);
      EXPECT_EQ(sent(), enter_key ? "one\r\ntwo\r\n" : "one\rtwo\r");
    }
  }
}

// A delay of n units is expected to take 2n + 1 ticks here: 1 unit gives 3 and 9 units give 19. In
// "XS 1" the CR goes out at 2, so the next byte goes at 2 + 1 + 3 = 6. The delay after the last CR
// leaves no trace, as no byte follows it.
TEST_F(AsciiSendTest, PacingOnTheClock) {
  write_text("T.TXT", "ab\rcd\r");
  struct Case {
    const char* arguments;
    std::vector<uint64_t> moments;  // of each byte, from the first
  } cases[] = {
      {"X", {0, 0, 0, 0, 0, 0}},
      {"XS", {0, 1, 2, 3, 4, 5}},
      {"X 9", {0, 0, 0, 19, 19, 19}},          // 9 units are 19 ticks, after each CR
      {"N 9", {0, 0, 0, 19, 19, 19}},
      {"XS 1", {0, 1, 2, 6, 7, 8}},            // the tick, then 3 ticks after the CR
      {"X -5", {0, 0, 0, 0, 0, 0}},            // a negative delay is none
      {"X A", {0, 0, 0, 0, 0, 0}},             // a delay must begin with a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    sent_at_.clear();
    EXPECT_EQ(send(dos("T.TXT") + " " + c.arguments), core::kStatusDone);
    // The count must match before the loop, which uses the same index in both lists.
    ASSERT_EQ(sent_at_.size(), c.moments.size());
    for (size_t i = 0; i < c.moments.size(); ++i) EXPECT_EQ(at(i), c.moments[i]) << i;
  }
}

TEST_F(AsciiSendTest, CtrlSPausesUntilCtrlQFromEitherSide) {
  write_text("T.TXT", "abcdef");
  for (const bool from_line : {true, false}) {
    SCOPED_TRACE(from_line ? "the far end" : "the keyboard");
    fake_line.sent.clear();
    sent_at_.clear();
    // The pause is asked for while c, the third byte, is going out, so d at index 3 is the first
    // byte that must wait for the 100 ticks to pass.
    on_sent_ = [&](uint8_t b) {
      if (b != 'c') return;
      if (from_line) {
        fake_line.arrive({ascii::kXoff});
        fake_line.arrive({ascii::kXon}, 100);
      } else {
        type_at(0, kCtrlSWord);
        type_at(100, kCtrlQWord);
      }
    };
    EXPECT_EQ(send(dos("T.TXT") + " X"), core::kStatusDone);
    EXPECT_EQ(sent(), "abcdef");
    EXPECT_GE(at(3), 100u);
  }
}

TEST_F(AsciiSendTest, AnXoffNeverFollowedByXonIsEndedByEsc) {
  write_text("T.TXT", "abcdef");
  on_sent_ = [&](uint8_t b) {
    if (b == 'b') fake_line.arrive({ascii::kXoff});
  };
  // The key is queued before the send starts, far beyond the point where b brings the XOFF. The
  // send must therefore sit through thousands of ticks without giving up by itself.
  type_at(5000, kEscWord);
  EXPECT_EQ(send(dos("T.TXT") + " X"), core::kStatusFailed);
  // The ^C is a caret and a letter C, two ordinary characters, and it goes out even though no XON
  // has come.
  EXPECT_EQ(sent(), "ab^C\r\n");
  EXPECT_GE(ticks(), 5000u);
}

TEST_F(AsciiSendTest, CtrlZEndsModesXAndNButModeUSendsIt) {
  write_text("Z.TXT", "ab\x1a" "cd\n");
  EXPECT_EQ(send(dos("Z.TXT") + " X"), core::kStatusDone);
  EXPECT_EQ(sent(), "ab");
  fake_line.sent.clear();
  // Mode U needs a prompt string, or it would stop to ask for one. The LF at the end of the file
  // then brings that prompt.
  std::snprintf(core::config().prompt_string, sizeof core::config().prompt_string, "ok>");
  prompt_after_each_line("ok>", 3);
  EXPECT_EQ(send(dos("Z.TXT") + " U"), core::kStatusDone);
  EXPECT_EQ(sent(), "ab\x1a" "cd\n");
}

TEST_F(AsciiSendTest, BadCommandsAndAMissingFile) {
  std::snprintf(core::config().prompt_string, sizeof core::config().prompt_string, "ok>");
  // T.TXT is not created in this test, yet the complaint is about the parameters: they are checked
  // before the file is looked for.
  EXPECT_EQ(send(dos("T.TXT")), core::kStatusFailed);
  EXPECT_EQ(send(dos("T.TXT") + " Q"), core::kStatusFailed);
  EXPECT_EQ(send(dos("NONE.TXT") + " X"), core::kStatusFailed);
  EXPECT_EQ(send(dos("NONE.TXT") + " U"), core::kStatusFailed);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"\nSA: Command Parameter Format Bad.\n", "\nSA: Command Parameter Format Bad.\n",
                                              "\nFile Not Found.\n", "\nFile Not Found.\n"}));
  EXPECT_TRUE(fake_line.sent.empty());
}

TEST_F(AsciiSendTest, ALostCarrierStopsEveryMode) {
  // With S one byte goes out per tick, so a carrier lost at tick 50 should leave about 50 of the
  // 400 sent. The file has no LF, so mode U reaches no line end to wait at.
  write(("C.TXT"), std::vector<uint8_t>(400, 'x'));
  std::snprintf(core::config().prompt_string, sizeof core::config().prompt_string, "ok>");
  for (const char* mode : {"XS", "US"}) {
    SCOPED_TRACE(mode);
    fake_line.sent.clear();
    carrier_drops_after(50);
    EXPECT_EQ(send(dos("C.TXT") + " " + mode), core::kStatusFailed);
    // Only the file's own letter is counted, so other text sent when the transfer stops does not
    // upset the bounds.
    const size_t xs = static_cast<size_t>(std::count(fake_line.sent.begin(), fake_line.sent.end(), 'x'));
    EXPECT_GT(xs, 40u);
    EXPECT_LT(xs, 60u);
  }
}

TEST_F(AsciiSendTest, ModeUWaitsForThePromptAfterEachLineThenTheDelay) {
  write_text("U.TXT", "L1\nL2\nL3\n");
  std::snprintf(core::config().prompt_string, sizeof core::config().prompt_string, "ok>");
  prompt_after_each_line("ok>", 30);
  EXPECT_EQ(send(dos("U.TXT") + " U 5"), core::kStatusDone);
  EXPECT_EQ(sent(), "L1\nL2\nL3\n");
  ASSERT_EQ(sent_at_.size(), 9u);
  // Index 2 is the first line's LF. The prompt comes 30 ticks later and 5 units add 11, so L2
  // starts 41 ticks after that LF.
  EXPECT_EQ(at(3), at(2) + 30 + 11) << "the prompt, then 5 units";
  EXPECT_EQ(at(6), at(5) + 30 + 11);
}

TEST_F(AsciiSendTest, ModeUStopsWhenThePromptDoesNotComeOrOnEsc) {
  write_text("U.TXT", "L1\nL2\n");
  std::snprintf(core::config().prompt_string, sizeof core::config().prompt_string, "ok>");
  // Something does arrive after the line, but it is not the prompt, so it must not release L2.
  prompt_after_each_line("nope", 3);
  const uint64_t start = ticks();
  EXPECT_EQ(send(dos("U.TXT") + " U"), core::kStatusFailed);
  EXPECT_EQ(sent(), "L1\n");
  EXPECT_GE(ticks() - start, 100u) << "WAIT's limit after the last byte";

  fake_line.sent.clear();
  // With no reply at all, Esc at tick 50 comes before the limit of at least 100 ticks checked
  // above.
  on_sent_ = {};
  type_at(50, kEscWord);
  EXPECT_EQ(send(dos("U.TXT") + " U"), core::kStatusFailed);
  EXPECT_EQ(sent(), "L1\n");
}

TEST_F(AsciiSendTest, ACallerWaitsForAPromptTheDispatcherWouldRefuseToACaller) {
  become_remote_session();
  core::program_state().security_level = 0;
  write_text("U.TXT", "dir\n");
  std::snprintf(core::config().prompt_string, sizeof core::config().prompt_string, "C:\\>");
  prompt_after_each_line("C:\\>", 3);
  // A caller at this level may name no path: the file is in the callers' folder.
  core::config_file_state().home_directory = folder_.string() + "/";
  fs::create_directories(folder_ / "callers");
  fs::rename(folder_ / "U.TXT", folder_ / "callers/U.TXT");
  std::string why;
  // The send below names the file without a path, so going on after a failure here would look for
  // it in the wrong folder.
  ASSERT_TRUE(commands::enter_callers_folder(why)) << why;
  EXPECT_EQ(send("U.TXT U"), core::kStatusDone);
  // The checks on the send itself do not abort the test, so this line is reached even when the
  // transfer fails.
  commands::leave_callers_folder();
  EXPECT_EQ(sent(), "dir\n\r\nSENN: end of Transfer.\r\n");
}

TEST_F(AsciiSendTest, WithoutAPromptOneIsAskedForThisSendOnly) {
  write_text("U.TXT", "L1\n");
  prompt_after_each_line("go>", 3);
  // The answer is typed ahead: the keys are already waiting when SA asks for the prompt.
  type_text(0, "go>");
  type_at(0, kEnterWord);
  EXPECT_EQ(send(dos("U.TXT") + " U"), core::kStatusDone);
  EXPECT_EQ(sent(), "L1\n");
  EXPECT_EQ(core::config().prompt_string[0], '\0') << "not stored";

  fake_line.sent.clear();
  // The prompt given before was not kept, so SA asks again. Enter alone is an empty answer, which
  // ends the send before any byte goes out.
  type_at(0, kEnterWord);
  EXPECT_EQ(send(dos("U.TXT") + " U"), core::kStatusFailed);
  EXPECT_EQ(boxes_, std::vector<std::string>{"\nInvalid prompt string.  Cannot send.\n"});
  EXPECT_TRUE(fake_line.sent.empty());
}

TEST_F(AsciiSendTest, ACallerWithoutAPromptTypesOne) {
  become_remote_session();
  write_text("U.TXT", "L1\n");
  arrive("go>\r", 0);
  // The hook sees every byte sent, so line feeds in the dialogue can bring a prompt as well as the
  // one in the file.
  prompt_after_each_line("go>", 3);
  EXPECT_EQ(send(dos("U.TXT") + " U"), core::kStatusDone);
  // The caller's answer is echoed after the question, then comes the file's one line, then the
  // closing notice.
  EXPECT_EQ(sent(), "\nSENN: No prompt string set.\r\nEnter prompt string: go>\r\nL1\n\r\nSENN: end of Transfer.\r\n");
}

}  // namespace
}  // namespace quorin::transfer::test
