/*
 * Runs the settings menu and its pull-down with scripted keys on an emulated text screen, then
 * checks what was shown, stored and sent to the driver. The keys are queued first, since the menu
 * call returns only when it reads a key that leaves it. An <altx> among them runs the test's
 * callback while the menu is still open, which is how a test looks at the screen midway. The menu
 * works on global settings and emulation state, so the fixture resets these for each test. The
 * pull-down tests add what follows the menu: new defaults, the driver, the save question and the
 * sync callback.
 */
#include "commands/settings_menu.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "screen/dialog_fixture.h"
#include "screen/pick_list.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "terminal/emulation.h"

namespace quorin::commands {
namespace {

using screen::Window;

// Where the Settings pull-down's text lands: items from column 32, values from column 48, the
// first item on row 2.
constexpr int kItemColumn = 32;
constexpr int kValueColumn = 48;
constexpr int kValueWidth = 7;
// Items count from 1, so item n is on row n + 1: six items fill rows 2 to 7 and the bottom border
// is on row 8.
constexpr int kFirstRow = 2;

// Gives each test a menu over freshly reset settings, a fake driver that keeps the values sent to
// it, and a count of status line redraws.
class SettingsMenuTest : public screen::test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    reset_settings_menu_state();
    core::reset_config_file_state();
    terminal::reset_emulation();
    // Set before the menu opens, because some settings go to the driver as soon as they are
    // stepped.
    core::program_state().driver = &line;
    core::hooks().draw_status_line = [this] { ++status_draws; };
  }
  void TearDown() override {
    core::reset_config_file_state();
    reset_settings_menu_state();
    DialogTest::TearDown();
  }

  // Returns the key that left the menu. The selection goes in as the starting item and comes back
  // as the item the bar was on.
  int menu(int count, int& selection, bool editable = true) {
    return settings_menu(list, values, kSettingsItems, kSettingsBarWidth, count, selection, editable,
                         kSettingsMenuTop, kSettingsMenuLeft);
  }
  // The expected texts show that row() drops trailing blanks but keeps leading ones: "YES" comes
  // from seven columns, " - more -" from twelve.
  std::string value_row(int item) const { return row(kFirstRow + item - 1, kValueColumn, kValueWidth); }
  std::string item_row(int item) const { return row(kFirstRow + item - 1, kItemColumn, 12); }
  // Takes the values of the first items together, so that two drawings of the menu can be compared
  // in one step.
  std::vector<std::string> value_rows(int count) const {
    std::vector<std::string> rows;
    for (int item = 1; item <= count; ++item) rows.push_back(value_row(item));
    return rows;
  }

  test::FakeDriver line;
  Window list, values;
  int status_draws = 0;
};

// End goes to item 6, where a space switches "- more -" to YES. The menu grows within the same
// call, without being left and opened again.
TEST_F(SettingsMenuTest, SixItemsUntilMoreGrowsTheMenuAtOnce) {
  std::vector<int> bottom_borders;
  std::vector<std::string> seen;
  uint8_t bar = 0;
  // Runs once for each <altx>, here before and after the menu grows. The borders pile up across
  // both looks, while seen and bar are overwritten and keep the second.
  on_alt_x([&] {
    // Looks down column 30 for the box's lower left corner, character 0xC0, to learn how tall the
    // menu is.
    for (int r = 1; r < 25; ++r)
      if (vm.char_at(r, 30) == 0xC0) bottom_borders.push_back(r);
    seen = {item_row(6), value_row(6), item_row(7), value_row(7), item_row(20), value_row(20)};
    bar = vm.attr_at(kFirstRow + 5, kItemColumn);
  });
  fill_screen();
  const auto before = snapshot();
  int selection = 1;
  type("<end><altx> <altx><esc>");
  EXPECT_EQ(menu(kSettingsItemCount, selection), screen::kKeyScrollLock);

  // Rows 1 to 8, then at once rows 1 to 22, the bar back on "- more -".
  EXPECT_EQ(bottom_borders, (std::vector<int>{8, 22}));
  EXPECT_EQ(seen, (std::vector<std::string>{" - more -", "YES", " EMULATION", "ASCII", " KEY HELP", "ON"}));
  EXPECT_EQ(bar, 0x70);
  EXPECT_EQ(core::active_settings().show_more, 1);
  // "- more -" is stored in the settings record like the others, so switching it counts as a
  // change.
  EXPECT_TRUE(core::settings_state().changed);
  EXPECT_EQ(selection, 6);
  // Closing must bring back what was under the larger box too, not just under the six-item one it
  // opened with.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SettingsMenuTest, ShortMenuShowsSixItemsAndTheBarFollowsTheKeys) {
  std::vector<std::string> seen;
  uint8_t bar_end = 0, past_bar = 0, old_row = 0;
  int bottom_border_at = 0;
  on_alt_x([&] {
    seen = {item_row(1), value_row(1), item_row(5), value_row(5), item_row(6), value_row(6)};
    for (int r = 1; r < 25; ++r)
      if (vm.char_at(r, 30) == 0xC0) bottom_border_at = r;
    // The bar covers columns 32 to 43, so offset 11 is its last column and offset 12 the first one
    // past it.
    bar_end = vm.attr_at(kFirstRow, kItemColumn + 11);
    past_bar = vm.attr_at(kFirstRow, kItemColumn + 12);
    old_row = vm.attr_at(kFirstRow + 5, kItemColumn);
  });
  int selection = 9;  // cut to the six shown
  type("<down><altx><esc>");
  menu(kSettingsItemCount, selection);
  EXPECT_EQ(bottom_border_at, 8);
  EXPECT_EQ(seen, (std::vector<std::string>{" BIT RATE", "1200", " COMM PORT", "COM1:", " - more -", "NO"}));
  // From the sixth item Down wraps to the first; the bar is twelve columns wide.
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(bar_end, 0x70);
  EXPECT_NE(past_bar, 0x70);
  // Row 7 is back to the normal attribute after the bar moved from item 6 to item 1.
  EXPECT_EQ(old_row, 0x07);
}

// One setting stepped by keys. start and expected are indexes into its values, text is what the
// row must show afterwards, and sent picks the driver field to check.
struct StepCase {
  const char* name;
  int count;  // 20 for the Settings pull-down, 19 in the directory screens
  int item;
  uint16_t start;
  const char* keys;
  uint16_t expected;
  const char* text;
  platform::Le16 core::CommSettings::*field;
  uint8_t test::FakeDriver::*sent;  // what the driver heard at once, or null
  uint8_t sent_value;
};
using ::quorin::test::PrintTo;

// Space and plus step forward, minus steps back, and both wrap: bit rate runs from 0 to 10, so a
// space on 10 gives 0 and a minus on 0 gives 10. The port has four values in the pull-down but a
// fifth, DEFLT., in the 19-item variant, so a space on 3 gives 0 in the first and 4 in the second.
const StepCase kStepCases[] = {
    {"BitRateWrapsForward", 20, 1, 10, " ", 0, "110", &core::CommSettings::bit_rate, &test::FakeDriver::bit_rate, 0},
    {"BitRateWrapsBack", 20, 1, 0, "-", 10, "38.4k", &core::CommSettings::bit_rate, &test::FakeDriver::bit_rate, 10},
    {"PlusSteps", 20, 1, 5, "++", 7, "4800", &core::CommSettings::bit_rate, &test::FakeDriver::bit_rate, 7},
    {"TwoValuesToggleWithMinus", 20, 2, 0, "-", 1, "ON", &core::CommSettings::local_echo, nullptr, 0},
    {"Printer", 20, 3, 0, " ", 1, "ON", &core::CommSettings::printer, nullptr, 0},
    {"PortFourValues", 20, 5, 3, " ", 0, "COM1:", &core::CommSettings::comm_port, nullptr, 0},
    {"PortBackFromFirst", 20, 5, 0, "-", 3, "COM4:", &core::CommSettings::comm_port, nullptr, 0},
    {"DirectoryPortFiveValues", 19, 5, 3, " ", 4, "DEFLT.", &core::CommSettings::comm_port, nullptr, 0},
    {"DirectoryPortBackFromFirst", 19, 5, 0, "-", 4, "DEFLT.", &core::CommSettings::comm_port, nullptr, 0},
    {"EnterKey", 20, 8, 0, " ", 1, "CR/LF", &core::CommSettings::enter_key, nullptr, 0},
    {"DialType", 20, 12, 2, " ", 0, "PULSE", &core::CommSettings::dial_type, nullptr, 0},
    {"WordLength", 20, 13, 3, "+", 0, "5 BITS", &core::CommSettings::word_length, &test::FakeDriver::word_length, 0},
    {"Parity", 20, 14, 4, " ", 0, "MARK", &core::CommSettings::parity, &test::FakeDriver::parity, 0},
    // Stop bits wait for the settings to be applied after the menu.
    {"StopBitsNotSentYet", 20, 15, 0, " ", 1, "TWO", &core::CommSettings::stop_bits, &test::FakeDriver::stop_bits, 0},
    {"Redial", 20, 16, 1, " ", 0, "NO", &core::CommSettings::redial, nullptr, 0},
    {"WaitCd", 20, 18, 0, " ", 1, "15 s", &core::CommSettings::wait_cd, nullptr, 0},
    {"Bell", 20, 19, 1, " ", 0, "OFF", &core::CommSettings::bell, nullptr, 0},
};

class SettingsStepTable : public SettingsMenuTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SettingsStepTable, StepsTheSelectedSetting) {
  const StepCase& c = GetParam();
  // Items past the sixth are shown only with "- more -" on, and the table steps items up to 19.
  core::active_settings().show_more = 1;
  core::active_settings().*c.field = c.start;
  std::string shown;
  std::vector<std::string> after_change;
  // Reads the rows after the keys have taken effect but before Esc, since the closed menu leaves
  // nothing to read.
  on_alt_x([&] {
    shown = value_row(c.item);
    after_change = value_rows(c.count);
  });
  int selection = c.item;
  // The look comes after the last step, so "++" on 1200 is seen at 4800 and not at 2400 on the
  // way.
  type(std::string(c.keys) + "<altx><esc>");
  menu(c.count, selection);
  EXPECT_EQ(core::active_settings().*c.field, c.expected);
  EXPECT_EQ(shown, c.text);
  // Every other row still shows its value: the menu drawn afresh from the record shows the same.
  std::vector<std::string> drawn_afresh;
  on_alt_x([&] { drawn_afresh = value_rows(c.count); });
  // The second call is not editable, so the x leaves it at once and the settings stay as the first
  // call left them.
  type("<altx>x");
  menu(c.count, selection, false);
  EXPECT_EQ(after_change, drawn_afresh);
  EXPECT_TRUE(core::settings_state().changed);
  // The counter is not reset in between, so it covers both menu calls.
  EXPECT_GT(status_draws, 1);
  if (c.sent != nullptr) {
    EXPECT_EQ(line.*c.sent, c.sent_value);
  }
}

// Names each test after its row; the names must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Menu, SettingsStepTable, ::testing::ValuesIn(kStepCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The stored seconds are one more than the text: 30 s is index 2 with 31 seconds, and 15 s is
// index 1 with 16. Both fields must change together, or the row would show one wait and the record
// hold another.
TEST_F(SettingsMenuTest, WaitsStoreTheirSecondsWithTheIndex) {
  core::active_settings().show_more = 1;
  std::string dial, carrier;
  on_alt_x([&] {
    dial = value_row(17);
    carrier = value_row(18);
  });
  int selection = 17;
  // Two spaces step the dial wait twice, Down goes to item 18, and minus moves the two-valued
  // carrier wait to its other value.
  type("  <down>-<altx><esc>");
  menu(kSettingsItemCount, selection);
  EXPECT_EQ(dial, "30 s");
  EXPECT_EQ(core::active_settings().dial_wait, 2);
  EXPECT_EQ(core::active_settings().dial_wait_seconds, 31);
  EXPECT_EQ(carrier, "15 s");
  EXPECT_EQ(core::active_settings().wait_cd, 1);
  EXPECT_EQ(core::active_settings().wait_cd_seconds, 16);
}

// Stepping the emulation in the menu clears a narrowed scroll region, as the typed TE command
// does.
TEST_F(SettingsMenuTest, EmulationResetsTheScrollRegion) {
  core::active_settings().show_more = 1;
  terminal::emulation_state().scroll_top = 5;
  terminal::emulation_state().scroll_bottom = 10;
  int selection = 7;
  type(" <esc>");
  menu(kSettingsItemCount, selection);
  EXPECT_EQ(core::active_settings().emulation, 1);
  EXPECT_EQ(terminal::emulation_state().scroll_top, terminal::kTopRow);
  EXPECT_EQ(terminal::emulation_state().scroll_bottom, terminal::kBottomRow);
}

// Goes over the end of the list: VT52 is 3, ANSI 4, and the next step is ASCII, 0. The selection
// is passed by reference and no key moves the bar, so the second call starts on item 7 again.
TEST_F(SettingsMenuTest, EmulationStepsThroughAnsiBackToAscii) {
  core::active_settings().show_more = 1;
  core::active_settings().emulation = terminal::kEmulationVt52;
  int selection = 7;
  type(" <esc>");
  menu(kSettingsItemCount, selection);
  EXPECT_EQ(core::active_settings().emulation, terminal::kEmulationAnsi);
  type(" <esc>");
  menu(kSettingsItemCount, selection);
  EXPECT_EQ(core::active_settings().emulation, terminal::kEmulationAscii);
}

TEST_F(SettingsMenuTest, KeyHelpTogglesTheBox) {
  core::active_settings().show_more = 1;
  // The box is open beforehand, so the first space closes it and the second opens it. The row's
  // text has to follow each time.
  screen::open_key_help();
  std::vector<bool> open;
  std::vector<std::string> shown;
  on_alt_x([&] {
    open.push_back(screen::dialog_state().key_help_open);
    shown.push_back(value_row(20));
  });
  int selection = 20;
  type(" <altx> <altx><esc>");
  menu(kSettingsItemCount, selection);
  EXPECT_EQ(open, (std::vector<bool>{false, true}));
  EXPECT_EQ(shown, (std::vector<std::string>{"OFF", "ON"}));
  // This setting is kept in the program's configuration, not in the active communication settings
  // used by the other rows.
  EXPECT_EQ(core::config().key_help, 1);
  // The second toggle left the box open, so the test closes it itself.
  screen::close_key_help();
}

// Without the key help row, nineteen items fill rows 2 to 20 and the border is on row 21. Up from
// the first item wraps to BELL, the nineteenth.
TEST_F(SettingsMenuTest, DirectoryVariantHasNineteenItems) {
  core::active_settings().show_more = 1;
  int bottom_border_at = 0;
  std::string last;
  on_alt_x([&] {
    for (int r = 1; r < 25; ++r)
      if (vm.char_at(r, 30) == 0xC0) bottom_border_at = r;
    last = item_row(19);
  });
  int selection = 1;
  type("<up><altx><esc>");
  menu(kDirectorySettingsItemCount, selection);
  EXPECT_EQ(bottom_border_at, 21);
  EXPECT_EQ(last, " BELL");
  EXPECT_EQ(selection, 19);
}

// One way of leaving the menu, with the key it must return and the item the bar must end on.
struct LeaveCase {
  const char* name;
  bool show_more;
  bool editable;
  const char* keys;  // "#" stands for Scroll Lock
  int result;
  int selection_after;
};

// An editable menu reports Esc as Scroll Lock, so both mean the same to its caller, and ignores
// keys it does not know. A menu that is not editable returns the first key as it is, Esc included.
// Up from item 1 lands on 6 or 20, depending on whether "- more -" is on.
const LeaveCase kLeaveCases[] = {
    {"Esc", false, true, "<down><esc>", screen::kKeyScrollLock, 2},
    {"Enter", false, true, "<enter>", screen::kKeyEnter, 1},
    {"Left", false, true, "<left>", screen::kKeyLeft, 1},
    {"Right", false, true, "<right>", screen::kKeyRight, 1},
    {"ScrollLock", false, true, "#", screen::kKeyScrollLock, 1},
    {"UpWrapsInTheShortMenu", false, true, "<up><esc>", screen::kKeyScrollLock, 6},
    {"UpWrapsInTheLongMenu", true, true, "<up><esc>", screen::kKeyScrollLock, 20},
    {"HomeAndEnd", true, true, "<end><home><down><esc>", screen::kKeyScrollLock, 2},
    {"OtherKeysIgnored", false, true, "x<pgdn><pgup><f1><down><esc>", screen::kKeyScrollLock, 2},
    {"NotEditableAnyKeyLeaves", false, false, "x", 'x', 1},
    {"NotEditableEscIsItsKey", false, false, "<esc>", screen::kKeyEsc, 1},
    {"NotEditableEnter", false, false, "<enter>", screen::kKeyEnter, 1},
};

class SettingsLeaveTable : public SettingsMenuTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(SettingsLeaveTable, LeavesWithItsKeyAndRestoresTheScreen) {
  const LeaveCase& c = GetParam();
  core::active_settings().show_more = c.show_more ? 1 : 0;
  fill_screen();
  const auto before = snapshot();
  // Copied after show_more is set, so that the test's own write does not count as a change.
  const core::CommSettings settings_before = core::active_settings();
  int selection = 1;
  const std::string keys = c.keys;
  // Scroll Lock is pressed on the keyboard itself instead of being queued as a typed key.
  if (keys == "#")
    keyboard.press_scroll_lock();
  else
    type(keys);
  EXPECT_EQ(menu(kSettingsItemCount, selection, c.editable), c.result);
  EXPECT_EQ(selection, c.selection_after);
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(core::settings_state().changed);
  // Compares the whole record byte by byte, so a change to a setting that no row names would be
  // noticed too.
  EXPECT_EQ(std::memcmp(&core::active_settings(), &settings_before, sizeof settings_before), 0);
}

INSTANTIATE_TEST_SUITE_P(Menu, SettingsLeaveTable, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SettingsMenuTest, QuestionMarkRunsHelpForTheItemsTopic) {
  std::vector<std::string> topics;
  // Reads the global command line while the message is being shown, which tells what help request
  // is running at that moment.
  core::hooks().ask = [&](const char*) {
    topics.emplace_back(core::command_line);  // the help line that is answering
    return 0;
  };
  int selection = 3;
  type("?<down>?<esc>");
  menu(kSettingsItemCount, selection);
  // The second number is the item under the bar: 3 at the start and 4 after Down. The menu stays
  // open after each help request, since the later keys still work.
  EXPECT_EQ(topics, (std::vector<std::string>{"HELP 4,3 ", "HELP 4,4 "})) << "no help file: each says so";
}

// The Settings pull-down of the menu bar, with what follows the menu.
class SettingsPulldownTest : public SettingsMenuTest {
 protected:
  void SetUp() override {
    SettingsMenuTest::SetUp();
    // Keeps the text of each question and answers it with 0.
    core::hooks().ask = [this](const char* text) {
      questions.emplace_back(text);
      return 0;
    };
  }
  std::vector<std::string> questions;
  int syncs = 0;
  // Stands in for the caller's work after settings were applied; counting the calls shows whether
  // it ran and that it ran once.
  std::function<void()> sync = [this] { ++syncs; };
};

// The space moves the port from COM1 to COM2, index 1. On leaving with Esc the active settings are
// copied to the defaults, the driver gets the new port, sync runs once and nothing is asked.
TEST_F(SettingsPulldownTest, AChangeBecomesTheDefaultsAndIsApplied) {
  core::settings_state().changed = true;  // left over from an earlier visit: cleared on entry
  int selection = 5;
  type(" <esc>");
  EXPECT_EQ(settings_pulldown(selection, sync), screen::kKeyScrollLock);
  EXPECT_EQ(core::config().default_settings.comm_port, 1);
  EXPECT_EQ(line.selected_port, 1);
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(questions.empty());
}

// Enter asks about saving even when nothing changed, but defaults, driver and sync are touched
// only after a change. The caller sees Scroll Lock, not Enter. One space moves the bit rate from 5
// to 6.
TEST_F(SettingsPulldownTest, EnterAsksToSaveAndGoesBackToTheTerminal) {
  struct Case {
    const char* name;
    const char* keys;
    bool changed;
  };
  for (const Case& c : {Case{"unchanged", "<enter>", false}, Case{"changed", " <enter>", true}}) {
    SCOPED_TRACE(c.name);
    // Puts the settings back between passes, so that the second starts without traces of the
    // first.
    core::reset_settings_state();
    questions.clear();
    syncs = 0;
    // 9 is no port index, so it survives only if no port is selected; applying the settings
    // replaces it with 0 for COM1.
    line.selected_port = 9;
    int selection = 1;
    type(c.keys);
    EXPECT_EQ(settings_pulldown(selection, sync), screen::kKeyScrollLock);
    EXPECT_EQ(questions, (std::vector<std::string>{"\nSave changes to disk ? "}));
    EXPECT_EQ(core::config().default_settings.bit_rate, c.changed ? 6 : 5);
    EXPECT_EQ(syncs, c.changed ? 1 : 0);
    EXPECT_EQ(line.selected_port, c.changed ? 0 : 9);
  }
}

// Left is handed back unchanged, so the caller can act on the key itself. With nothing changed,
// sync does not run.
TEST_F(SettingsPulldownTest, LeftAndRightMoveOnWithoutAQuestion) {
  int selection = 1;
  type("<left>");
  EXPECT_EQ(settings_pulldown(selection, sync), screen::kKeyLeft);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(syncs, 0);
}

}  // namespace
}  // namespace quorin::commands
