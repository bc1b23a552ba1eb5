/*
 * Runs the pick list over a three-item menu with scripted keys and checks the returned value, the
 * selection left behind and the screen. Selections count from 1, and the selection variable is
 * updated as the bar moves, so it holds the new position even when the list is left with Esc. A
 * separate pair of flags decides whether help and the page keys are acted on or ignored.
 */
#include "screen/pick_list.h"

#include "dialog_fixture.h"
#include "support/param_names.h"

namespace quorin::screen::test {
namespace {

const char* const kItems[] = {"  ONE\n", "  TWO\n", "  THREE\n", nullptr};

struct PickCase {
  const char* name;
  int start;
  bool help;
  bool page_keys;
  const char* keys;
  int result;
  int selection_after;
  int help_calls;
};
using ::quorin::test::PrintTo;

// Enter and space both return the selected item's number. Esc returns -255, yet after <down> from
// item 2 the selection stays at 3. Left, right and, with the flag set, the page keys return their
// own key code at once.
const PickCase kPickCases[] = {
    {"DownOnLastWraps", 3, false, false, "<down><enter>", 1, 1, 0},
    {"UpOnFirstWraps", 1, false, false, "<up> ", 3, 3, 0},
    {"EndAndHome", 2, false, false, "<end><home><enter>", 1, 1, 0},
    {"HelpFlagOffDoesNothing", 2, false, false, "?<enter>", 2, 2, 0},
    {"HelpShowsTheItem", 2, true, false, "?<enter>", 2, 2, 1},
    {"EscIsBackToTerminal", 2, false, false, "<down><esc>", -255, 3, 0},
    {"LeftReturned", 2, false, false, "<left>", kKeyLeft, 2, 0},
    {"RightReturned", 2, false, false, "<right>", kKeyRight, 2, 0},
    {"PageKeysIgnoredWithoutFlag", 2, false, false, "<pgdn><pgup><enter>", 2, 2, 0},
    {"PageKeysReturnedWithFlag", 2, false, true, "<pgdn>", kKeyPgDn, 2, 0},
    {"OtherKeysIgnored", 2, false, false, "x<f1><enter>", 2, 2, 0},
};

class PickListTable : public DialogTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickListTable, Keys) {
  const PickCase& c = GetParam();
  int help_calls = 0;
  const ItemHelp help = [&](int s) {
    ++help_calls;
    // The one case that reaches this has not moved the bar, so the item passed must equal the
    // start.
    EXPECT_EQ(s, c.start);
  };
  fill_screen();
  const auto before = snapshot();
  Window w;
  int selection = c.start;
  type(c.keys);
  EXPECT_EQ(pick_list(w, kItems, 2, 10, 10, 3, selection, c.help ? help : ItemHelp{}, c.page_keys), c.result);
  EXPECT_EQ(selection, c.selection_after);
  EXPECT_EQ(help_calls, c.help_calls);
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Menu, PickListTable, ::testing::ValuesIn(kPickCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class PickListTest : public DialogTest {};

TEST_F(PickListTest, ScrollLockLeavesTheMenu) {
  Window w;
  int selection = 1;
  keyboard.press_scroll_lock();
  EXPECT_EQ(pick_list(w, kItems, 2, 10, 10, 3, selection, {}, false), kKeyScrollLock);
}

TEST_F(PickListTest, TheBarMovesAndTheOldRowIsUnhighlighted) {
  // Colour 1 = 1, colour 2 = 7: items 0x17; the bar reads 0x71.
  core::config().colors[1] = 1;
  core::config().colors[2] = 7;
  Window w;
  int selection = 1;
  uint8_t old_row = 0, new_row = 0, bar_end = 0, past_bar = 0;
  std::string text;
  on_alt_x([&] {
    // The frame's top is row 2, so item 1 is on row 3 and item 2 on row 4.
    old_row = vm.attr_at(3, 12);
    new_row = vm.attr_at(4, 12);
    text = row(4, 12, 9);
    bar_end = vm.attr_at(4, 20);  // bar_width - 1 columns
    past_bar = vm.attr_at(4, 21);
  });
  type("<down><altx><esc>");
  pick_list(w, kItems, 2, 10, 10, 3, selection, {}, false);
  EXPECT_EQ(text, " TWO");
  EXPECT_EQ(old_row, 0x17);
  EXPECT_EQ(new_row, 0x71);
  EXPECT_EQ(bar_end, 0x71);
  EXPECT_NE(past_bar, 0x71);
}

TEST(CycleIndex, StepsBothWaysAndWraps) {
  int i = 2;
  // Indexes here count from 0: with three entries, 2 steps up to 0 and 0 steps down to 2.
  cycle_index('+', i, 3);
  EXPECT_EQ(i, 0);
  cycle_index('-', i, 3);
  EXPECT_EQ(i, 2);
  cycle_index('-', i, 3);
  EXPECT_EQ(i, 1);
}

}  // namespace
}  // namespace quorin::screen::test
