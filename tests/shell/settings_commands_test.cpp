/*
 * Runs the settings commands against a fake line and checks the status each returns, the value
 * index it leaves in the active settings, and its effects on the driver, the scroll region and the
 * printer check. The fixture's run() puts the words into the shared command words and calls the
 * handler, which takes its parameter from there. A table covers how a word selects a value, and
 * separate tests cover the side effects. Settings, hooks, driver pointers and command words are
 * global, so the fixture resets them around each test.
 */
#include "shell/settings_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serial/line.h"
#include "shell/config_file.h"
#include "shell/config_record.h"
#include "shell/program_state.h"
#include "shell/ui_hooks.h"
#include "support/fake_driver.h"
#include "terminal/emulation.h"

namespace quorin::shell {
namespace {

using commands::CommandHandler;
using commands::CommandStatus;
using commands::kStatusBadParameter;
using commands::kStatusDone;
using commands::kStatusFailed;

// A line whose printer is ready or not.
class PrinterLine : public test::FakeDriver {
 public:
  explicit PrinterLine(uint8_t ready) : ready_(ready) {}
  // FakeDriver answers a fixed 0x90 here; the override lets a test row report 0, a printer that is
  // not ready.
  uint8_t printer_ready() override { return ready_; }

 private:
  uint8_t ready_;
};

class SettingsCommandTest : public ::testing::Test {
 protected:
  // The driver and the hooks are wired after the resets, so that no reset can undo them.
  void SetUp() override {
    reset_settings_state();
    reset_config_file_state();
    terminal::reset_emulation();
    serial::reset_line_state();
    reset_program_state();
    config_file_state().driver = &line;
    ui_hooks() = UiHooks{};
    ui_hooks().draw_status_line = [this] { ++status_draws; };
  }
  // The command words point into name_ and word_, and the draw hook holds this fixture's address,
  // so both have to be let go before the fixture is destroyed.
  void TearDown() override {
    commands::command_words() = commands::CommandWords{};
    ui_hooks() = UiHooks{};
    serial::reset_line_state();
    reset_program_state();
    reset_config_file_state();
    reset_settings_state();
  }

  // The words the dispatcher would hand the handler: the name and, unless null, one parameter.
  CommandStatus run(CommandHandler handler, const char* name, const char* word) {
    // strncpy fills the rest of its range with zeros and the last byte stays zero from the
    // initializer, so a short name after a longer one keeps no old tail. Names are cut at 15
    // characters and parameters at 63.
    std::strncpy(name_, name, sizeof name_ - 1);
    commands::CommandWords& w = commands::command_words();
    // Starts from empty words, so that a parameter from an earlier run() in the same test does not
    // linger.
    w = commands::CommandWords{};
    w.words[0] = name_;
    w.count = 1;
    // Null and an empty string are different cases: null leaves the count at 1, while "" gives a
    // count of 2 with an empty second word. The table has a row for each.
    if (word != nullptr) {
      std::strncpy(word_, word, sizeof word_ - 1);
      w.words[1] = word_;
      w.count = 2;
    }
    return handler();
  }

  test::FakeDriver line;
  int status_draws = 0;

 private:
  char name_[16] = {};
  char word_[64] = {};
};

struct CommandCase {
  const char* name;
  CommandHandler handler;
  const char* command;
  const char* word;  // null: no parameter
  // A pointer to member lets one test body set and read whichever setting the row's command
  // changes.
  Le16 CommSettings::*field;
  uint16_t start;
  uint16_t expected;
  CommandStatus status;
};

// The numbers are value indexes, not the values themselves. BPS 1 gives 0 although index 9 also
// begins with 1 (BPS 19 reaches it), so the lowest index wins. N fails for EH because matching
// starts at the first character, and ONX fails because the word may not run past the text. Rows
// that succeed start from a different index than they expect, so a missing store shows; refused
// rows start and end on the same one.
const CommandCase kCommandCases[] = {
    {"Bps1IsTheFirstMatch110", bps_command, "BPS", "1", &CommSettings::bit_rate, 5, 0, kStatusDone},
    {"Bps19Is19k2", bps_command, "BPS", "19", &CommSettings::bit_rate, 5, 9, kStatusDone},
    {"Bps96Is9600", bps_command, "BPS", "96", &CommSettings::bit_rate, 5, 8, kStatusDone},
    {"Bps5MatchesNothing", bps_command, "BPS", "5", &CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsLowerCase", bps_command, "bps", "38.4K", &CommSettings::bit_rate, 5, 10, kStatusDone},
    {"BpsMissingWord", bps_command, "BPS", nullptr, &CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsEmptyWord", bps_command, "BPS", "", &CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsLongerThanTheText", bps_command, "BPS", "96000", &CommSettings::bit_rate, 5, 5, kStatusBadParameter},
    {"PaNIsNone", pa_command, "PA", "N", &CommSettings::parity, 2, 4, kStatusDone},
    {"PaOIsOdd", pa_command, "PA", "o", &CommSettings::parity, 4, 3, kStatusDone},
    {"PaSpace", pa_command, "PA", "SP", &CommSettings::parity, 4, 1, kStatusDone},
    {"WlSeven", wl_command, "WL", "7", &CommSettings::word_length, 3, 2, kStatusDone},
    {"SbTwo", sb_command, "SB", "T", &CommSettings::stop_bits, 0, 1, kStatusDone},
    {"PoCom2", po_command, "PO", "COM2", &CommSettings::comm_port, 0, 1, kStatusDone},
    {"PoCom5MatchesNothing", po_command, "PO", "COM5", &CommSettings::comm_port, 2, 2, kStatusBadParameter},
    {"PoDefaultPortCannotBeChosen", po_command, "PO", "D", &CommSettings::comm_port, 2, 2, kStatusBadParameter},
    {"TeVIsVt100", te_command, "TE", "V", &CommSettings::emulation, 0, 2, kStatusDone},
    {"TeVt52", te_command, "TE", "VT5", &CommSettings::emulation, 0, 3, kStatusDone},
    {"TeCIsCtrl", te_command, "TE", "c", &CommSettings::emulation, 0, 1, kStatusDone},
    {"CfOn", cf_command, "CF", "ON", &CommSettings::in_filter, 0, 1, kStatusDone},
    {"EnCrIsTheFirstMatch", en_command, "EN", "CR", &CommSettings::enter_key, 1, 0, kStatusDone},
    {"EnCrLf", en_command, "EN", "CR/LF", &CommSettings::enter_key, 0, 1, kStatusDone},
    {"CrCrLf", cr_command, "CR", "CR/", &CommSettings::display_cr, 0, 1, kStatusDone},
    {"AwOIsOff", aw_command, "AW", "O", &CommSettings::auto_wrap, 1, 0, kStatusDone},
    {"EhNMatchesNothing", eh_command, "EH", "N", &CommSettings::local_echo, 1, 1, kStatusBadParameter},
    {"EhOn", eh_command, "EH", "on", &CommSettings::local_echo, 0, 1, kStatusDone},
    {"EhWordLongerThanOn", eh_command, "EH", "ONX", &CommSettings::local_echo, 0, 0, kStatusBadParameter},
    {"BeOff", be_command, "BE", "OFF", &CommSettings::bell, 1, 0, kStatusDone},
    {"VeryLongWord", aw_command, "AW", "OFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", &CommSettings::auto_wrap, 1, 1,
     kStatusBadParameter},
};

class SettingsCommandTable : public SettingsCommandTest, public ::testing::WithParamInterface<CommandCase> {};

// BPS 96 moves the index from 5 to 8 and redraws the status line; BPS 5 leaves it at 8 with no
// redraw. Each row gets a new fixture, so status_draws counts from zero.
TEST_P(SettingsCommandTable, MatchesTheFirstValueBeginningWithTheWord) {
  const CommandCase& c = GetParam();
  active_settings().*c.field = c.start;
  EXPECT_EQ(run(c.handler, c.command, c.word), c.status);
  EXPECT_EQ(active_settings().*c.field, c.expected);
  // A match shows on the status line; a refused parameter changes nothing there.
  EXPECT_EQ(status_draws > 0, c.status == kStatusDone);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, SettingsCommandTable, ::testing::ValuesIn(kCommandCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The four expected indexes all differ from the ones FakeDriver starts with (5, 4, 3 and 0), so
// each must have been sent by its command.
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
  // The active setting still holds 6 from BPS 2400, so a resend of the old rate would replace the
  // 0 just planted in the driver.
  EXPECT_EQ(run(bps_command, "BPS", "5"), kStatusBadParameter);
  EXPECT_EQ(line.bit_rate, 0);
}

TEST_F(SettingsCommandTest, PortAppliesEverySetting) {
  // Set in the settings alone while the fake line still has 5; finding 8 there afterwards shows
  // that PO sent the rate along with the port.
  active_settings().bit_rate = 8;
  bool printer_checked = false;
  config_file_state().check_printer = [&] { printer_checked = true; };
  EXPECT_EQ(run(po_command, "PO", "COM3"), kStatusDone);
  // Ports count from zero, so COM3 is 2.
  EXPECT_EQ(line.selected_port, 2);
  EXPECT_EQ(line.bit_rate, 8);
  EXPECT_TRUE(printer_checked);
}

TEST_F(SettingsCommandTest, EmulationResetsTheScrollRegionEvenWithoutAMatch) {
  for (const char* word : {"VT100", "X"}) {
    SCOPED_TRACE(word);
    // Narrowed again for each word, so the second pass cannot succeed on the reset made by the
    // first.
    terminal::emulation_state().scroll_top = 5;
    terminal::emulation_state().scroll_bottom = 10;
    run(te_command, "TE", word);
    EXPECT_EQ(terminal::emulation_state().scroll_top, terminal::kTopRow);
    EXPECT_EQ(terminal::emulation_state().scroll_bottom, terminal::kBottomRow);
  }
}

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
  // With the host running, ON returns a failure and asks nothing, yet the setting stays 1; with a
  // printer that is not ready it goes back to 0 and the user is told.
  const std::vector<Case> cases = {
      {"ready", "ON", 0x90, false, kStatusDone, 1, {}},
      {"not ready", "ON", 0, false, kStatusFailed, 0, {"\nPrinter Not Ready"}},
      {"off needs no printer", "OFF", 0, false, kStatusDone, 0, {}},
      {"refused while the host runs", "ON", 0x90, true, kStatusFailed, 1, {}},
      {"no match", "N", 0, false, kStatusBadParameter, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterLine printer_line(c.ready);
    // The printer check asks the driver in the serial line state, not the one SetUp gave the
    // config file state. The object lives for one pass, so each pass installs its own before
    // run().
    serial::line_state().driver = &printer_line;
    program_state().host_running = c.host_running;
    std::vector<std::string> questions;
    ui_hooks().ask = [&](const char* text) {
      questions.emplace_back(text);
      return 0;
    };
    // Starts at 0, so a 1 afterwards can only come from this pass's command.
    active_settings().printer = 0;
    EXPECT_EQ(run(ps_command, "PS", c.word), c.status);
    EXPECT_EQ(active_settings().printer, c.printer_after);
    EXPECT_EQ(questions, c.questions);
  }
}

}  // namespace
}  // namespace quorin::shell
