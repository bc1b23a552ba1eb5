#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serial/line.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "core/hooks.h"
#include "support/fake_driver.h"
#include "support/test_world.h"
#include "terminal/emulation.h"

namespace quorin::core {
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
  uint8_t printer_ready() override { return ready_; }

 private:
  uint8_t ready_;
};

class SettingsCommandTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    core::program_state().driver = &line;
    hooks() = Hooks{};
    hooks().draw_status_line = [this] { ++status_draws; };
  }
  void TearDown() override {
    PcWorld::TearDown();
    hooks() = Hooks{};
  }

  // The words the dispatcher would hand the handler: the name and, unless null, one parameter.
  CommandStatus run(CommandHandler handler, const char* name, const char* word) {
    std::strncpy(name_, name, sizeof name_ - 1);
    core::CommandWords& w = core::command_words();
    w = core::CommandWords{};
    w.words[0] = name_;
    w.count = 1;
    if (word != nullptr) {
      std::strncpy(word_, word, sizeof word_ - 1);
      w.words[1] = word_;
      w.count = 2;
    }
    return handler();
  }

  test::FakeDriver& line = fake_line;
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
  Le16 CommSettings::*field;
  uint16_t start;
  uint16_t expected;
  CommandStatus status;
};

const CommandCase kCommandCases[] = {
    {"Bps1IsTheFirstMatch110", commands::bps_command, "BPS", "1", &CommSettings::bit_rate, 5, 0, kStatusDone},
    {"Bps19Is19k2", commands::bps_command, "BPS", "19", &CommSettings::bit_rate, 5, 9, kStatusDone},
    {"Bps96Is9600", commands::bps_command, "BPS", "96", &CommSettings::bit_rate, 5, 8, kStatusDone},
    {"Bps5MatchesNothing", commands::bps_command, "BPS", "5", &CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsLowerCase", commands::bps_command, "bps", "38.4K", &CommSettings::bit_rate, 5, 10, kStatusDone},
    {"BpsMissingWord", commands::bps_command, "BPS", nullptr, &CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsEmptyWord", commands::bps_command, "BPS", "", &CommSettings::bit_rate, 8, 8, kStatusBadParameter},
    {"BpsLongerThanTheText", commands::bps_command, "BPS", "96000", &CommSettings::bit_rate, 5, 5, kStatusBadParameter},
    {"PaNIsNone", commands::pa_command, "PA", "N", &CommSettings::parity, 2, 4, kStatusDone},
    {"PaOIsOdd", commands::pa_command, "PA", "o", &CommSettings::parity, 4, 3, kStatusDone},
    {"PaSpace", commands::pa_command, "PA", "SP", &CommSettings::parity, 4, 1, kStatusDone},
    {"WlSeven", commands::wl_command, "WL", "7", &CommSettings::word_length, 3, 2, kStatusDone},
    {"SbTwo", commands::sb_command, "SB", "T", &CommSettings::stop_bits, 0, 1, kStatusDone},
    {"PoCom2", commands::po_command, "PO", "COM2", &CommSettings::comm_port, 0, 1, kStatusDone},
    {"PoCom5MatchesNothing", commands::po_command, "PO", "COM5", &CommSettings::comm_port, 2, 2, kStatusBadParameter},
    {"PoDefaultPortCannotBeChosen", commands::po_command, "PO", "D", &CommSettings::comm_port, 2, 2, kStatusBadParameter},
    {"TeVIsVt100", commands::te_command, "TE", "V", &CommSettings::emulation, 0, 2, kStatusDone},
    {"TeVt52", commands::te_command, "TE", "VT5", &CommSettings::emulation, 0, 3, kStatusDone},
    {"TeCIsCtrl", commands::te_command, "TE", "c", &CommSettings::emulation, 0, 1, kStatusDone},
    {"CfOn", commands::cf_command, "CF", "ON", &CommSettings::in_filter, 0, 1, kStatusDone},
    {"EnCrIsTheFirstMatch", commands::en_command, "EN", "CR", &CommSettings::enter_key, 1, 0, kStatusDone},
    {"EnCrLf", commands::en_command, "EN", "CR/LF", &CommSettings::enter_key, 0, 1, kStatusDone},
    {"CrCrLf", commands::cr_command, "CR", "CR/", &CommSettings::display_cr, 0, 1, kStatusDone},
    {"AwOIsOff", commands::aw_command, "AW", "O", &CommSettings::auto_wrap, 1, 0, kStatusDone},
    {"EhNMatchesNothing", commands::eh_command, "EH", "N", &CommSettings::local_echo, 1, 1, kStatusBadParameter},
    {"EhOn", commands::eh_command, "EH", "on", &CommSettings::local_echo, 0, 1, kStatusDone},
    {"EhWordLongerThanOn", commands::eh_command, "EH", "ONX", &CommSettings::local_echo, 0, 0, kStatusBadParameter},
    {"BeOff", commands::be_command, "BE", "OFF", &CommSettings::bell, 1, 0, kStatusDone},
    {"VeryLongWord", commands::aw_command, "AW", "OFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", &CommSettings::auto_wrap, 1, 1,
     kStatusBadParameter},
};

class SettingsCommandTable : public SettingsCommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SettingsCommandTable, MatchesTheFirstValueBeginningWithTheWord) {
  const CommandCase& c = GetParam();
  active_settings().*c.field = c.start;
  EXPECT_EQ(run(c.handler, c.command, c.word), c.status);
  EXPECT_EQ(active_settings().*c.field, c.expected);
  // A match shows on the status line; a refused parameter changes nothing there.
  EXPECT_EQ(status_draws > 0, c.status == kStatusDone);
}

INSTANTIATE_TEST_SUITE_P(Commands, SettingsCommandTable, ::testing::ValuesIn(kCommandCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SettingsCommandTest, LineSettingsReachTheDriverAtOnce) {
  EXPECT_EQ(run(commands::bps_command, "BPS", "2400"), kStatusDone);
  EXPECT_EQ(run(commands::pa_command, "PA", "E"), kStatusDone);
  EXPECT_EQ(run(commands::wl_command, "WL", "7"), kStatusDone);
  EXPECT_EQ(run(commands::sb_command, "SB", "TWO"), kStatusDone);
  EXPECT_EQ(line.bit_rate, 6);
  EXPECT_EQ(line.parity, 2);
  EXPECT_EQ(line.word_length, 2);
  EXPECT_EQ(line.stop_bits, 1);

  // A refused parameter sends nothing.
  line.bit_rate = 0;
  EXPECT_EQ(run(commands::bps_command, "BPS", "5"), kStatusBadParameter);
  EXPECT_EQ(line.bit_rate, 0);
}

TEST_F(SettingsCommandTest, PortAppliesEverySetting) {
  active_settings().bit_rate = 8;
  bool printer_checked = false;
  config_file_state().check_printer = [&] { printer_checked = true; };
  EXPECT_EQ(run(commands::po_command, "PO", "COM3"), kStatusDone);
  EXPECT_EQ(line.selected_port, 2);
  EXPECT_EQ(line.bit_rate, 8);
  EXPECT_TRUE(printer_checked);
}

TEST_F(SettingsCommandTest, EmulationResetsTheScrollRegionEvenWithoutAMatch) {
  for (const char* word : {"VT100", "X"}) {
    SCOPED_TRACE(word);
    terminal::emulation_state().scroll_top = 5;
    terminal::emulation_state().scroll_bottom = 10;
    run(commands::te_command, "TE", word);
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
    core::program_state().driver = &printer_line;
    program_state().host_running = c.host_running;
    std::vector<std::string> questions;
    hooks().ask = [&](const char* text) {
      questions.emplace_back(text);
      return 0;
    };
    active_settings().printer = 0;
    EXPECT_EQ(run(commands::ps_command, "PS", c.word), c.status);
    EXPECT_EQ(active_settings().printer, c.printer_after);
    EXPECT_EQ(questions, c.questions);
  }
}

}  // namespace
}  // namespace quorin::core
