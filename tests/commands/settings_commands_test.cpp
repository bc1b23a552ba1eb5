/*
 * Calls the settings command handlers directly with hand-built command words and checks the
 * returned status, the active settings, the fake driver and the status line. A table covers how a
 * typed word picks a value by its beginning. Single tests cover what a handler does beyond storing
 * an index: telling the driver at once, applying the other settings after a port change, resetting
 * the scroll region, or asking whether the printer is ready. The hooks are global and capture the
 * fixture or a test's locals, so they are emptied before and after each test.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "serial/line.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/test_world.h"
#include "terminal/emulation.h"

namespace quorin::commands {
namespace {

using core::CommandHandler;
using core::CommandStatus;
using core::kStatusBadParameter;
using core::kStatusDone;
using core::kStatusFailed;

// A line whose printer is ready or not.
class PrinterLine : public test::FakeDriver {
 public:
  explicit PrinterLine(uint8_t ready) : ready_(ready) {}
  // Gives ps_command the byte chosen by the test in place of the fake driver's own answer.
  uint8_t printer_ready() override { return ready_; }

 private:
  uint8_t ready_;
};

class SettingsCommandTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    core::hooks() = core::Hooks{};
    // Counts redraws, which lets a test tell an accepted parameter from a refused one.
    core::hooks().draw_status_line = [this] { ++status_draws; };
  }
  void TearDown() override {
    PcWorld::TearDown();
    core::hooks() = core::Hooks{};
  }

  // The words the dispatcher would hand the handler: the name and, unless null, one parameter.
  CommandStatus run(CommandHandler handler, const char* name, const char* word) {
    // The buffers start zeroed and the copy stops one short of the end, so the last byte stays a
    // terminator. strncpy also fills the rest with zeros, so a short word leaves nothing of a
    // longer one from an earlier call.
    std::strncpy(name_, name, sizeof name_ - 1);
    core::CommandWords w;
    w.words[0] = name_;
    w.count = 1;
    // Null and "" are different input: null leaves the count at one, while "" gives a second word
    // that is empty. The BPS rows expect both to be refused.
    if (word != nullptr) {
      std::strncpy(word_, word, sizeof word_ - 1);
      w.words[1] = word_;
      w.count = 2;
    }
    return handler(w);
  }

  test::FakeDriver& line = fake_line;
  int status_draws = 0;

 private:
  char name_[16] = {};
  char word_[64] = {};
};

// One word given to one command. The numbers are indexes into the setting's list of values, not
// the values themselves: bit rate 5 is 1200 and 8 is 9600. In accepted rows start differs from
// expected, so a handler that did nothing would fail; in refused rows they are equal.
struct CommandCase {
  const char* name;
  CommandHandler handler;
  const char* command;
  const char* word;  // null: no parameter
  platform::Le16 core::CommSettings::*field;
  uint16_t start;
  uint16_t expected;
  CommandStatus status;
};
using ::quorin::test::PrintTo;

// List order decides when several values begin with the word. "1" fits 110, 1200 and 19.2k and
// takes 110, index 0, so 19.2k needs "19". In the same way "A" is ASCII and ANSI needs "AN", "V"
// is VT100 and VT52 needs "VT5", and "CR" stops at the plain CR, so CR/LF needs at least "CR/".
// Case does not matter, but a word longer than the value's text matches nothing, as "ONX" shows.
const CommandCase kCommandCases[] = {
    {"Bps1IsTheFirstMatch110", bps_command, "BPS", "1", &core::CommSettings::bit_rate, 5, 0, kStatusDone},
    {"Bps19Is19k2", bps_command, "BPS", "19", &core::CommSettings::bit_rate, 5, 9, kStatusDone},
    {"Bps96Is9600", bps_command, "BPS", "96", &core::CommSettings::bit_rate, 5, 8, kStatusDone},
    {"Bps5MatchesNothing", bps_command, "BPS", "5", &core::CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsLowerCase", bps_command, "bps", "38.4K", &core::CommSettings::bit_rate, 5, 10, kStatusDone},
    {"BpsMissingWord", bps_command, "BPS", nullptr, &core::CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsEmptyWord", bps_command, "BPS", "", &core::CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsLongerThanTheText", bps_command, "BPS", "96000", &core::CommSettings::bit_rate, 5, 5, kStatusBadParameter},
    {"PaNIsNone", pa_command, "PA", "N", &core::CommSettings::parity, 2, 4, kStatusDone},
    {"PaOIsOdd", pa_command, "PA", "o", &core::CommSettings::parity, 4, 3, kStatusDone},
    {"PaSpace", pa_command, "PA", "SP", &core::CommSettings::parity, 4, 1, kStatusDone},
    {"WlSeven", wl_command, "WL", "7", &core::CommSettings::word_length, 3, 2, kStatusDone},
    {"SbTwo", sb_command, "SB", "T", &core::CommSettings::stop_bits, 0, 1, kStatusDone},
    {"PoCom2", po_command, "PO", "COM2", &core::CommSettings::comm_port, 0, 1, kStatusDone},
    {"PoCom5MatchesNothing", po_command, "PO", "COM5", &core::CommSettings::comm_port, 2, 2, kStatusBadParameter},
    {"PoDefaultPortCannotBeChosen", po_command, "PO", "D", &core::CommSettings::comm_port, 2, 2, kStatusBadParameter},
    {"TeVIsVt100", te_command, "TE", "V", &core::CommSettings::emulation, 0, 2, kStatusDone},
    {"TeVt52", te_command, "TE", "VT5", &core::CommSettings::emulation, 0, 3, kStatusDone},
    {"TeCIsCtrl", te_command, "TE", "c", &core::CommSettings::emulation, 0, 1, kStatusDone},
    {"TeAnsi", te_command, "TE", "AN", &core::CommSettings::emulation, 2, 4, kStatusDone},
    {"TeAIsAscii", te_command, "TE", "A", &core::CommSettings::emulation, 4, 0, kStatusDone},
    {"CfOn", cf_command, "CF", "ON", &core::CommSettings::in_filter, 0, 1, kStatusDone},
    {"EnCrIsTheFirstMatch", en_command, "EN", "CR", &core::CommSettings::enter_key, 1, 0, kStatusDone},
    {"EnCrLf", en_command, "EN", "CR/LF", &core::CommSettings::enter_key, 0, 1, kStatusDone},
    {"CrCrLf", cr_command, "CR", "CR/", &core::CommSettings::display_cr, 0, 1, kStatusDone},
    {"AwOIsOff", aw_command, "AW", "O", &core::CommSettings::auto_wrap, 1, 0, kStatusDone},
    {"EhNMatchesNothing", eh_command, "EH", "N", &core::CommSettings::local_echo, 1, 1, kStatusBadParameter},
    {"EhOn", eh_command, "EH", "on", &core::CommSettings::local_echo, 0, 1, kStatusDone},
    {"EhWordLongerThanOn", eh_command, "EH", "ONX", &core::CommSettings::local_echo, 0, 0, kStatusBadParameter},
    {"BeOff", be_command, "BE", "OFF", &core::CommSettings::bell, 1, 0, kStatusDone},
    {"VeryLongWord", aw_command, "AW", "OFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", &core::CommSettings::auto_wrap, 1, 1,
     kStatusBadParameter},
};

// Joins the fixture to the table, so each row runs as a test of its own with fresh settings and a
// redraw count of zero.
class SettingsCommandTable : public SettingsCommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SettingsCommandTable, MatchesTheFirstValueBeginningWithTheWord) {
  const CommandCase& c = GetParam();
  // The member pointer lets one test body serve settings of different kinds. It is set before the
  // command runs, so a refused word can be seen to leave it alone.
  core::active_settings().*c.field = c.start;
  EXPECT_EQ(run(c.handler, c.command, c.word), c.status);
  EXPECT_EQ(core::active_settings().*c.field, c.expected);
  // A match shows on the status line; a refused parameter changes nothing there.
  EXPECT_EQ(status_draws > 0, c.status == kStatusDone);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Commands, SettingsCommandTable, ::testing::ValuesIn(kCommandCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The driver receives the same indexes that the record stores: 2400 is 6, even parity 2, seven
// bits 2 and two stop bits 1.
TEST_F(SettingsCommandTest, LineSettingsReachTheDriverAtOnce) {
  EXPECT_EQ(run(bps_command, "BPS", "2400"), kStatusDone);
  EXPECT_EQ(run(pa_command, "PA", "E"), kStatusDone);
  EXPECT_EQ(run(wl_command, "WL", "7"), kStatusDone);
  EXPECT_EQ(run(sb_command, "SB", "TWO"), kStatusDone);
  EXPECT_EQ(line.bit_rate, 6);
  EXPECT_EQ(line.parity, 2);
  EXPECT_EQ(line.word_length, 2);
  EXPECT_EQ(line.stop_bits, 1);

  // A refused parameter sends nothing.
  line.bit_rate = 0;
  EXPECT_EQ(run(bps_command, "BPS", "5"), kStatusBadParameter);
  // The record still holds 6 for 2400, so sending it again would show here as a 6.
  EXPECT_EQ(line.bit_rate, 0);
}

// COM3 is port index 2. The bit rate is written straight into the record, so the driver can have
// learnt the 8 only from the port command.
TEST_F(SettingsCommandTest, PortAppliesEverySetting) {
  core::active_settings().bit_rate = 8;
  bool applied = false;
  core::hooks().settings_applied = [&] { applied = true; };
  EXPECT_EQ(run(po_command, "PO", "COM3"), kStatusDone);
  EXPECT_EQ(line.selected_port, 2);
  EXPECT_EQ(line.bit_rate, 8);
  EXPECT_TRUE(applied);
}

// "X" matches no emulation, yet the region goes back to the full rows. It is narrowed again before
// each word, so the second pass cannot succeed on the work of the first.
TEST_F(SettingsCommandTest, EmulationResetsTheScrollRegionEvenWithoutAMatch) {
  for (const char* word : {"VT100", "X"}) {
    SCOPED_TRACE(word);
    terminal::emulation_state().scroll_top = 5;
    terminal::emulation_state().scroll_bottom = 10;
    run(te_command, "TE", word);
    EXPECT_EQ(terminal::emulation_state().scroll_top, terminal::kTopRow);
    EXPECT_EQ(terminal::emulation_state().scroll_bottom, terminal::kBottomRow);
  }
}

// Two failures leave different settings behind. A printer that is not ready turns saving back to 0
// and shows a message; a running host gives the failed status but keeps the 1 and shows nothing.
TEST_F(SettingsCommandTest, PrinterSaveReportsThePrinterCheck) {
  struct Case {
    const char* name;
    const char* word;
    uint8_t ready;  // what the driver's printer status says
    bool host_running;
    CommandStatus status;
    uint16_t printer_after;
    std::vector<std::string> questions;
  };
  const std::vector<Case> cases = {
      {"ready", "ON", 0x90, false, kStatusDone, 1, {}},
      {"not ready", "ON", 0, false, kStatusFailed, 0, {"\nPrinter Not Ready"}},
      {"off needs no printer", "OFF", 0, false, kStatusDone, 0, {}},
      {"refused while the host runs", "ON", 0x90, true, kStatusFailed, 1, {}},
      {"no match", "N", 0, false, kStatusBadParameter, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass has its own printer line, and the program state must point to it before the
    // command asks for the printer's status.
    PrinterLine printer_line(c.ready);
    core::program_state().driver = &printer_line;
    core::program_state().host_running = c.host_running;
    std::vector<std::string> questions;
    // Records the text and answers 0. The list is new for each pass, so comparing it whole also
    // proves that no message appeared where none is expected.
    core::hooks().ask = [&](const char* text) {
      questions.emplace_back(text);
      return 0;
    };
    // Starting from 0 makes the 1 in the host row something the command itself stored.
    core::active_settings().printer = 0;
    EXPECT_EQ(run(ps_command, "PS", c.word), c.status);
    EXPECT_EQ(core::active_settings().printer, c.printer_after);
    EXPECT_EQ(questions, c.questions);
  }
}

}  // namespace
}  // namespace quorin::commands
