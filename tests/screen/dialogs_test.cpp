/*
 * Runs the dialogs and the window's character output on the emulated PC and compares video memory,
 * cursor, bell count and clock with what is expected. Keys are scripted before a dialog is called,
 * because the call returns only when the dialog has ended. A box is gone by then, so its text is
 * read from inside through the ALT-X hook, and a snapshot taken beforehand shows whether the
 * screen came back. The command-file flag and the bell and key-help settings are shared state that
 * a test sets before the call they should affect.
 */
#include "screen/dialogs.h"

#include "core/program_state.h"
#include "dialog_fixture.h"
#include "support/param_names.h"

namespace quorin::screen::test {
namespace {

using DialogsTest = DialogTest;

// Each typed-ahead key would give the opposite result, so a key that is not discarded shows up as
// a wrong answer. The real answer arrives 1 ms later, after the discard. Yes is -1, and Enter and
// ESC count as no.
TEST_F(DialogsTest, AskAnswersYesOnlyForYAndDiscardsTypedAhead) {
  const struct {
    const char* ahead;
    const char* answer;
    int result;
  } cases[] = {{"n", "Y", -1}, {"n", "y", -1}, {"Y", "n", 0}, {"y", "<enter>", 0}, {"Y", "<esc>", 0}};
  fill_screen();
  const auto before = snapshot();
  for (const auto& c : cases) {
    type(c.ahead);
    type_later(c.answer);
    EXPECT_EQ(ask("\nQuestion ? "), c.result) << c.answer;
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(DialogsTest, AskShowsTheTextWithoutCarriageReturnsAndBeepsWithTheBell) {
  std::string shown;
  // Runs while the box is open; the `n` that follows ALT-X then closes it.
  on_alt_x([&] { shown = row(14, 21, 37); });
  core::active_settings().bell = 1;
  type_later("<altx>n");
  show_cant_open("C:\\QUORIN\\PHONE.DIR\r");
  EXPECT_EQ(row(13, 21, 37), "");
  EXPECT_EQ(shown, "ERROR: Can't open:");
  EXPECT_EQ(speaker.bells(), 1u);

  core::active_settings().bell = 0;
  type_later("<altx>n");
  on_alt_x([&] { shown = row(13, 21, 37); });
  // Written as it stands, `A\rB` would put the B over the A, as the CarriageReturn case below
  // does. `AB` shows that ask takes the CR out first. The bell count stays at 1 because the bell
  // is now off.
  ask("A\rB");
  EXPECT_EQ(shown, "AB");
  EXPECT_EQ(speaker.bells(), 1u);
}

// No key is scripted, so an answer can come only from the command-file flag. The second call goes
// through the hook that the fixture's SetUp installs.
TEST_F(DialogsTest, AskInACommandFileIsYesWithoutAKey) {
  core::program_state().command_file_active = true;
  EXPECT_EQ(ask("\nOverwrite ? "), -1);
  EXPECT_EQ(core::hooks().ask("\nMessage"), -1);
}

// Yes is 1 here, not -1 as with ask. The list of lines ends with a null pointer.
TEST_F(DialogsTest, TextBoxIsOneForYOnly) {
  const char* items[] = {"  LINE ONE\n", "  LINE TWO\n", nullptr};
  for (const auto& [key, result] : {std::pair{"Y", 1}, {"y", 1}, {"n", 0}, {"<enter>", 0}}) {
    Window w;
    type(key);
    EXPECT_EQ(show_text_box(w, items, 5, 2), result) << key;
  }
  Window w;
  std::string first;
  on_alt_x([&] { first = row(6, 22, 20); });
  type("<altx>n");
  show_text_box(w, items, 5, 2);
  EXPECT_EQ(first, " LINE ONE");
}

// Closing with nothing open changes nothing. The second show_notice replaces the text but must
// keep the screen saved by the first, so that one close brings back the original; a further close
// has no effect.
TEST_F(DialogsTest, NoticesOpenOnceAndCloseRestoring) {
  fill_screen();
  const auto before = snapshot();
  close_notice();
  EXPECT_EQ(snapshot(), before);
  show_notice("Dialing...");
  show_notice("Waiting");
  EXPECT_EQ(row(24), " Waiting");
  EXPECT_TRUE(dialog_state().notice_open);
  EXPECT_FALSE(vm.cursor_visible());
  close_notice();
  close_notice();
  EXPECT_EQ(snapshot(), before);
}

// No key is scripted, so the call must return by itself. It leaves its notice on the bottom row,
// and close_notice takes it down.
TEST_F(DialogsTest, HitAnyKeyInACommandFileGoesOnAlone) {
  core::program_state().command_file_active = true;
  hit_any_key();
  EXPECT_EQ(row(24), " *** HIT ANY KEY TO CONTINUE ***");
  close_notice();
}

TEST_F(DialogsTest, KeyHelpFollowsTheSetting) {
  fill_screen();
  const auto before = snapshot();
  core::config().key_help = 0;
  open_key_help();
  EXPECT_EQ(snapshot(), before);
  core::config().key_help = 1;
  open_key_help();
  // A second open must not save the screen again, or closing would bring back the help box instead
  // of what was under it.
  open_key_help();
  EXPECT_EQ(row(13, 2, 15), "KEYS    ACTION");
  EXPECT_EQ(row(18, 2, 15), "↑ ↓ → ← Move");
  EXPECT_EQ(row(21, 2, 15), "ALT-X   Exit");
  close_key_help();
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(dialog_state().key_help_open);
}

// Text written into an empty window of three rows and ten columns, the rows expected afterwards
// and the cursor, counted from the window's top left corner.
struct PutcCase {
  const char* name;
  const char* text;
  const char* rows[3];
  int cursor_row;
  int cursor_col;
};
using ::quorin::test::PrintTo;

// In the Tab case A leaves the cursor in column 1, the tab moves it to 8, and B lands there and
// leaves it at 9. In LineFeedScrollsAtBottom the third line feed finds the cursor on the last row,
// so `1` scrolls out.
const PutcCase kPutcCases[] = {
    {"CarriageReturn", "AB\rC", {"CB", "", ""}, 0, 1},
    {"BackspaceRubsOut", "AB\bC", {"AC", "", ""}, 0, 2},
    {"BackspaceAtColumnZero", "\b", {"", "", ""}, 0, 0},
    {"DeleteRubsOut", "A\x7f", {"", "", ""}, 0, 0},
    {"Tab", "A\tB", {"A       B", "", ""}, 0, 9},
    {"LineFeedKeepsColumn", "A\nB", {"A", " B", ""}, 1, 2},
    {"LineFeedScrollsAtBottom", "1\r\n2\r\n3\r\n4", {"2", "3", "4"}, 2, 1},
    {"WrapsAtRightEdge", "ABCDEFGHIJK", {"ABCDEFGHIJ", "K", ""}, 1, 1},
    {"BellWritesNothing", "\aA", {"A", "", ""}, 0, 1},
};

class PutcTable : public DialogTest, public ::testing::WithParamInterface<PutcCase> {};

TEST_P(PutcTable, ControlCharacters) {
  const PutcCase& c = GetParam();
  Window w;
  // Rows 5 to 7 and columns 0 to 9 without a border. With both margins at 0, the window's row 0
  // and column 0 are row 5 and column 0 of the screen.
  window_define(w, 5, 7, 0, 9, &box_none);
  w.margin_left = 0;
  w.margin_right = 0;
  window_open(w);
  window_write_text(c.text, w);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(row(5 + r, 0, 10), c.rows[r]) << "row " << r;
  EXPECT_EQ(w.cursor_row, c.cursor_row);
  EXPECT_EQ(w.cursor_col, c.cursor_col);
  EXPECT_EQ(vm.cursor_row(), 5 + c.cursor_row);
}

INSTANTIATE_TEST_SUITE_P(Chars, PutcTable, ::testing::ValuesIn(kPutcCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DialogsTest, BelRingsAtOnceOnlyWithTheBellSettingAndMergesBellsTooCloseToHear) {
  Window w;
  window_define(w, 5, 7, 0, 9, &box_none);
  window_open(w);
  core::active_settings().bell = 0;
  window_putc(7, w);
  EXPECT_EQ(speaker.bells(), 0u);
  core::active_settings().bell = 1;
  const uint64_t start = clock.monotonic_ns();
  window_write_text("\a\a\a", w);
  EXPECT_EQ(speaker.bells(), 1u);
  EXPECT_EQ(clock.monotonic_ns(), start);  // text with BELs in it is never held up
  // Moves the clock past the first bell by hand, so the next BEL counts as a new one.
  clock.advance_ns(platform::Speaker::kBellSoundsMs * 1'000'000);
  window_putc(7, w);
  EXPECT_EQ(speaker.bells(), 2u);
  // A tone still lasts its time.
  tone(500, 100);
  EXPECT_EQ(speaker.bells(), 3u);
  // Half of the 200 ms is the bell's length skipped by hand and half is the tone, which does hold
  // the program up.
  EXPECT_EQ(clock.monotonic_ns() - start, 200'000'000u);
}

// The characters left unchanged are next to the letter ranges: `{` follows z, `@` precedes A and
// `[` follows Z. The -3 checks that max16 compares signed numbers; taken as unsigned it would be
// 65533 and win.
TEST_F(DialogsTest, CharacterHelpers) {
  EXPECT_EQ(upper_case('a'), 'A');
  EXPECT_EQ(upper_case('{'), '{');
  EXPECT_EQ(lower_case('Z'), 'z');
  EXPECT_EQ(lower_case('@'), '@');
  EXPECT_TRUE(is_blank('\t'));
  EXPECT_FALSE(is_letter('['));
  EXPECT_EQ(max16(-3, 2), 2);
}

}  // namespace
}  // namespace quorin::screen::test
