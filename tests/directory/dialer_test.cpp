/*
 * Runs DIAL and CALL command lines through the dispatcher against a fake modem and checks what is
 * dialled, how the command ends and which settings remain. The responder gathers sent bytes up to
 * a carriage return, answers plain AT commands itself and hands a dial to dial_answer, which a
 * test scripts with answer_with before it calls run. The results are read from dials_, words_ and
 * asked_ and from the shared line, settings and directory state. A connection outlives the command
 * that made it, so loops over several cases clear the carrier between dials.
 */
#include "directory/dialer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "directory/directory_file.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line_fixture.h"
#include "serial/modem.h"
#include "support/temp_folder.h"
#include "terminal/capture.h"

namespace quorin::directory {
namespace {

constexpr uint8_t kCarrier = 0x80;

// A Hayes modem on the fake line: OK to every command, and to a dial what the test scripted.
class DialerTest : public serial::LineTest {
 protected:
  // The two recording hooks are assigned after install_dialog_hooks, so they are the ones in force
  // during a test. Redial is off, so a failed dial makes one attempt unless a test turns it on.
  void SetUp() override {
    serial::LineTest::SetUp();
    screen::install_dialog_hooks();
    core::hooks().show_status_word = [this](int i) { words_.push_back(i); };
    core::hooks().ask = [this](const char* text) {
      asked_.emplace_back(text);
      return 0;
    };
    core::active_settings().redial = 0;
    fake_.responder = [this](test::FakeDriver& f, uint8_t b) {
      if (b != '\r') {
        command_ += static_cast<char>(b);
        return;
      }
      // The text is taken and cleared before any answer goes out, so the next command starts from
      // an empty buffer.
      const std::string cmd = command_;
      command_.clear();
      // Both dial forms must be tested before the plain AT prefix: ATX4D555 also begins with AT
      // and would otherwise get an OK and never reach dials_.
      if (cmd.rfind("ATD", 0) == 0 || cmd.rfind("ATX4D", 0) == 0) {
        dials_.push_back(cmd);
        if (dial_answer) dial_answer(f);
      } else if (cmd.rfind("AT", 0) == 0) {
        f.arrive(bytes("0\r"), 2);
      }
    };
  }
  void TearDown() override {
    serial::LineTest::TearDown();
  }

  // Runs a DIAL or CALL line through the dispatcher, as every caller does.
  core::CommandStatus run(const char* line) {
    core::set_command(line);
    return commands::run_command_line();
  }
  // The carrier is scheduled at 38 and the result at 40, so the line is already up when the code
  // arrives. An empty result sends no bytes at all. The script stays in place until it is
  // replaced, so each redial gets the same answer.
  void answer_with(const std::string& result, bool carrier) {
    dial_answer = [result, carrier](test::FakeDriver& f) {
      if (!result.empty()) f.arrive(bytes(result), 40);
      if (carrier) f.carrier_at(kCarrier, 38);
    };
  }
  // Fills the entry in memory only; no directory file is written. An overlong name or number is
  // cut to its field with room for the NUL. The port is kDefaultPort, which a call takes as no
  // port of its own.
  void add_entry(int i, const char* name, const char* number, uint16_t dial_type) {
    DirectoryEntry& e = directory_state().entries[i];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.number, sizeof e.number, "%s", number);
    e.settings = core::default_comm_settings();
    e.settings.dial_type = dial_type;
    e.settings.comm_port = kDefaultPort;
    e.settings.bit_rate = 8;
  }
  platform::ScriptedKeyboard* keyboard_ = &keyboard;
  std::function<void(test::FakeDriver&)> dial_answer;
  std::string command_;
  std::vector<std::string> dials_;
  std::vector<int> words_;
  std::vector<std::string> asked_;
};

TEST_F(DialerTest, TheDialTextFollowsTheWordsAndTheDialType) {
  add_entry(3, "Bob", "555-1234", 0);
  struct Case {
    uint16_t dial_type;
    const char* line;
    const char* dialled;
  };
  // Dial type 1 puts T before the number, 0 puts P, and 2 switches to ATX4D with no letter. A
  // quoted word goes in as it stands and the number after it gets its own D, so "W" and 555 give
  // ATD, W, DT555. CALL bob uses the entry's type 0, hence P although the active type is 1.
  const Case cases[] = {
      {1, "DIAL 555", "ATDT555"},
      {2, "DIAL 555", "ATX4D555"},
      {0, "DIAL 555", "ATDP555"},
      {1, "DIAL \"W\" 555", "ATDWDT555"},
      {1, "DIAL \"", "ATD"},
      {1, "DIAL \"\" 555", "ATDDT555"},
      {1, "DIAL \"\"", "ATD"},
      {1, "CALL bob", "ATDP555-1234"},
      {1, "DIAL bbs.example.org:23", ""},
  };
  answer_with("5\r", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    core::active_settings().dial_type = c.dial_type;
    // The case before left a connection, and a dial on a live line would begin by hanging up.
    serial::line_state().carrier_state = 0;
    fake_.carrier = 0;
    dials_.clear();
    run(c.line);
    EXPECT_EQ(dials_.empty() ? "" : dials_.back(), c.dialled);
  }
  EXPECT_EQ(asked_.back(), "\nName not found in\n current directory!") << "a word that is no number is a name";
}

TEST_F(DialerTest, CallingAnEntryTakesItsSettingsNameAndCaptureFile) {
  const quorin::test::TempFolder home("quorin-dial");
  // Declared after the folder, so it is destroyed before the folder is.
  const quorin::test::InFolder in_home(home);  // the capture file opens in the current directory
  add_entry(2, "LongNameBBS", "5551234", 1);
  directory_state().entries[2].settings.save_file = 1;  // the entry's own settings rule
  // Differs from the entry's kDefaultPort, so the check below can tell a kept port from a copied
  // one.
  core::active_settings().comm_port = 1;
  answer_with("14\r", true);
  // The capture's name is offered for editing: ENTER takes it.
  keyboard_->push_at(clock_->monotonic_ns() + 1'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, 0x1C0D});
  core::set_command("CALL longnamebbs");

  EXPECT_EQ(commands::run_command_line(), core::kStatusDone);
  EXPECT_EQ(dials_, std::vector<std::string>{"ATDT5551234"});
  EXPECT_EQ(dialer_state().selected_entry, 2);
  EXPECT_STREQ(serial::line_state().call_record.name, "LongNameBBS");
  // The recorded number carries the dial type's letter, T for type 1, in front of the entry's
  // digits.
  EXPECT_STREQ(serial::line_state().call_record.number, "T5551234");
  EXPECT_EQ(core::active_settings().comm_port, 1) << "an entry without a port keeps the port in use";
  EXPECT_EQ(core::active_settings().bit_rate, 8);
  ASSERT_TRUE(terminal::capture_state().open);
  EXPECT_STREQ(terminal::capture_state().name, "LONGNAME.SAV");
  terminal::reset_capture();
  EXPECT_TRUE(std::filesystem::exists(home / "LONGNAME.SAV"));
}

// A call to an entry with its own Backspace choice sends that; a number dialed afterwards goes
// back to what the settings say, and a failed call leaves the choice as it was.
TEST_F(DialerTest, ACallTakesTheEntrysBackspaceChoice) {
  add_entry(0, "HOST", "5551234", 1);
  add_entry(1, "PLAIN", "5554321", 1);
  set_entry_backspace(0, terminal::BackspaceCode::Del);
  answer_with("5\r", true);
  // A reference, so each check below sees the value as the last command left it.
  auto& chosen = terminal::key_send_state().call_backspace;
  run("CALL HOST");
  EXPECT_EQ(chosen, terminal::BackspaceCode::Del);
  run("CALL PLAIN");
  EXPECT_EQ(chosen, std::nullopt);
  run("CALL HOST");
  run("DIAL 555");
  EXPECT_EQ(chosen, std::nullopt);
  // Sets Del again, so that a failing call to PLAIN, which has no choice of its own, would show if
  // it cleared the value too early.
  run("CALL HOST");
  answer_with("3\r", false);  // NO CARRIER
  run("CALL PLAIN");
  EXPECT_EQ(chosen, terminal::BackspaceCode::Del);
}

// What the modem answers to the dial, and how the command ends.
struct Outcome {
  const char* name;
  std::string result;
  bool carrier;
  core::CommandStatus status;
  uint16_t bit_rate;
  int last_word;
};

TEST_F(DialerTest, ResultCodes) {
  // Each case starts at rate 8. Code 5 moves it to 5, code 1 to 2, code 15 to 9 and code 9 to 4,
  // while a bare carrier or an OK leaves 8. In "x9" the stray x is skipped and the 9 still counts.
  const Outcome cases[] = {
      {"CONNECT 1200", "5\r", true, 2, 5, serial::kWordWaiting},
      {"CONNECT 300", "1\r", true, 2, 2, serial::kWordWaiting},
      {"CONNECT 19200", "15\r", true, 2, 9, serial::kWordWaiting},
      {"carrier without a code", "", true, 2, 8, serial::kWordWaiting},
      {"OK is no answer", "0\r", true, 2, 8, serial::kWordWaiting},
      {"BUSY", "7\r", false, 8, 8, serial::kWordCanceled},
      {"NO CARRIER", "3\r", false, 8, 8, serial::kWordCanceled},
      {"ERROR", "4\r", false, 8, 8, serial::kWordDialError},
      {"NO DIALTONE", "6\r", false, 8, 8, serial::kWordNoTone},
      {"VOICE", "12\r", false, 8, 8, serial::kWordVoice},
      {"silence", "", false, 8, 8, serial::kWordCanceled},
      {"noise before the code", "x9\r", true, 2, 4, serial::kWordWaiting},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.name);
    core::active_settings().bit_rate = 8;
    fake_.bit_rate = 8;
    fake_.carrier = 0;
    // A carrier change still scheduled by the previous case would otherwise fire during this one.
    fake_.carrier_changes.clear();
    serial::line_state().carrier_state = 0;
    words_.clear();
    dials_.clear();
    answer_with(c.result, c.carrier);
    EXPECT_EQ(run("DIAL 555"), c.status);
    EXPECT_EQ(dials_.size(), 1u);
    if (c.status == core::kStatusDone) {
      EXPECT_EQ(core::active_settings().bit_rate, c.bit_rate);
      EXPECT_EQ(fake_.bit_rate, c.bit_rate);
      EXPECT_EQ(words_.back(), c.last_word);
    } else {
      ASSERT_GE(words_.size(), 2u);
      // On failure the word need only appear somewhere, since it is not the only one shown; on
      // success it must be the last.
      EXPECT_NE(std::find(words_.begin(), words_.end(), c.last_word), words_.end());
      EXPECT_EQ(core::active_settings().bit_rate, 8) << "the settings before the dial come back";
    }
  }
}

TEST_F(DialerTest, RedialTriesTenTimesAndEscCancels) {
  core::active_settings().redial = 1;
  core::active_settings().dial_wait = 0;
  core::active_settings().dial_wait_seconds = 1;
  answer_with("7\r", false);
  EXPECT_EQ(run("DIAL 555"), core::kStatusFailed);
  EXPECT_EQ(dials_.size(), 10u);
  EXPECT_EQ(std::count(words_.begin(), words_.end(), serial::kWordRedial), 10);

  // ESC while waiting for the result: one attempt, cancelled.
  dials_.clear();
  // ESC is pushed from inside the dial's answer, so it arrives once the number has gone out.
  // Redial is still on, so a single dial shows that ESC ends the whole series and not just one
  // attempt.
  dial_answer = [this](test::FakeDriver&) { keyboard_->push(0x011B); };
  EXPECT_EQ(run("DIAL 555"), core::kStatusFailed);
  EXPECT_EQ(dials_.size(), 1u);
  EXPECT_EQ(dialer_state().failure_word, serial::kWordCanceled);
}

TEST_F(DialerTest, BadParametersAndTooLongTexts) {
  EXPECT_EQ(run("DIAL"), core::kStatusBadParameter);
  // The 36 digits fill the number field. With the dial letter each number takes 37 characters, so
  // three make 111, over the limit of 100.
  add_entry(0, "A", std::string(36, '5').c_str(), 1);
  // The entry's own rate is 8, so finding 2 afterwards shows that the active settings were
  // restored.
  core::active_settings().bit_rate = 2;
  EXPECT_EQ(run("CALL A A A"), core::kStatusBadParameter) << "three numbers of 37 characters exceed 100";
  EXPECT_TRUE(dials_.empty());
  EXPECT_EQ(core::active_settings().bit_rate, 2) << "the entry's settings are undone";
}

TEST_F(DialerTest, ASecondCallHangsUpTheFirst) {
  answer_with("5\r", true);
  ASSERT_EQ(run("DIAL 555"), core::kStatusDone);
  ASSERT_NE(serial::line_state().carrier_state, 0);
  // Forgets the first call's changes, so front() is the first thing the second call does to DTR.
  fake_.dtr_history.clear();
  // Lets the carrier fall shortly after the second call starts, as a hang-up would make it.
  fake_.carrier_at(0, 1);
  answer_with("5\r", true);
  EXPECT_EQ(run("DIAL 666"), core::kStatusDone);
  ASSERT_FALSE(fake_.dtr_history.empty());
  EXPECT_FALSE(fake_.dtr_history.front()) << "DTR dropped before dialling again";
  EXPECT_EQ(dials_.back(), "ATDP666");
}

}  // namespace
}  // namespace quorin::directory
