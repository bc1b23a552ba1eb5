/*
 * Drives the one-line editor and the prompts built on it with scripted keys, then checks the
 * return code, the caller's buffer and the screen. Enter returns 13 and hands the edited text
 * over; Esc and Scroll Lock return -255 and leave the buffer as it was. What the screen shows
 * during an edit is gone by the time the call returns, so the tests put <altx> among the keys and
 * take their readings in the Alt-X handler, after which the editor carries on with the next key.
 */
#include "screen/line_editor.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/command_line.h"
#include "core/program_state.h"
#include "dialog_fixture.h"
#include "support/param_names.h"

namespace quorin::screen::test {
namespace {

struct EditCase {
  const char* name;
  const char* initial;
  int maximum;
  const char* keys;
  int16_t result;
  const char* buffer_after;
};
using ::quorin::test::PrintTo;

// A control character is stored as two characters, ^ and a letter, so it needs two free places.
// With ABCD and a maximum of 5, <^A> at the end is dropped, X fills the last place and Y and Z are
// lost. In insert mode X makes XABCD, which is full, so Y overwrites A and gives XYBCD. <^A>
// inserted with one place left overwrites A and B instead, giving ^ACD.
const EditCase kEditCases[] = {
    {"FullFieldDropsControlTakesOneMore", "ABCD", 5, "<^A>XYZ<enter>", 13, "ABCDX"},
    {"EnterOnUnchangedField", "HELLO", 10, "<enter>", 13, "HELLO"},
    {"EscAfterTypingKeepsBuffer", "HELLO", 10, "XY<esc>", -255, "HELLO"},
    {"InsThenLeftTurnsInsertOff", "ABC", 10, "<home><ins><right><left>X<enter>", 13, "XBC"},
    {"InsertOpensAGap", "ABC", 10, "<home><ins>X<enter>", 13, "XABC"},
    {"InsertControlOpensTwo", "ABC", 10, "<home><ins><^A><enter>", 13, "^AABC"},
    {"InsertWithoutRoomOverwrites", "ABCD", 5, "<home><ins>XY<enter>", 13, "XYBCD"},
    {"InsertControlWithOneLeftOverwrites", "ABCD", 5, "<home><ins><^A><enter>", 13, "^ACD"},
    {"CtrlLeftTwiceOverTwoWords", "AB CD", 10, "<left><^left>1<left><^left>2<enter>", 13, "2B 1D"},
    {"CtrlRightSkipsWordThenBlanks", "AB  CD", 10, "<home><^right>X<enter>", 13, "AB  XD"},
    {"BackspaceKeyRubsOutCtrlHIsTyped", "ABC", 10, "<bs><^H><enter>", 13, "AB^H"},
    {"CtrlMAndCtrlBracketAreTyped", "", 10, "<^M><^[><enter>", 13, "^M^["},
    {"BackspaceAtStartDoesNothing", "AB", 10, "<home><bs>X<enter>", 13, "XB"},
    {"DelHomeEnd", "ABCDE", 10, "<home><del><end>X<enter>", 13, "BCDEX"},
    {"CtrlEndCutsAtCursor", "ABCDE", 10, "<home><right><right><^end><enter>", 13, "AB"},
    {"CtrlHomeEmptiesAll", "XYZ", 10, "<left><^home>Q<enter>", 13, "Q"},
    {"RightStopsAtEnd", "AB", 10, "<right>C<enter>", 13, "ABC"},
    {"OtherExtendedKeyIsIgnored", "AB", 10, "<f1><pgup>C<enter>", 13, "ABC"},
    {"HighBytesAreText", "", 3, "\x82\xE1<enter>", 13, "\x82\xE1"},
};

class LineEditTable : public DialogTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditTable, KeysGiveText) {
  const EditCase& c = GetParam();
  Window w;
  window_define(w, 5, 5, 0, 79, &box_none);
  window_open(w);
  char buffer[kEditCopySize + 1];
  std::strcpy(buffer, c.initial);
  type(c.keys);
  EXPECT_EQ(line_edit(buffer, c.maximum, w), c.result);
  EXPECT_STREQ(buffer, c.buffer_after);
  // Insert mode changes the cursor shape, so the editor must put the normal one back whichever key
  // ended it and whatever mode was on.
  EXPECT_EQ(vm.cursor_shape(), platform::CursorShape::Normal);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditTable, ::testing::ValuesIn(kEditCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class LineEditTest : public DialogTest {};

TEST_F(LineEditTest, RewritesTheRowAndShowsInsertMode) {
  Window w;
  window_define(w, 5, 6, 0, 79, &box_none);
  window_open(w);
  // Row 1 of the window is screen row 6, the row read back below. The old text is longer than the
  // new, so leftovers would show if the editor did not blank the rest of the row.
  window_set_cursor(1, 0, w);
  window_puts("OLD TEXT THAT IS LONGER", w);
  char buffer[20] = "AB";
  std::string shown;
  platform::CursorShape shape{};
  int cursor_col = -1;
  on_alt_x([&] {
    shown = row(6);
    shape = vm.cursor_shape();
    cursor_col = vm.cursor_col();
  });
  type("<home><ins>X<altx><esc>");
  EXPECT_EQ(line_edit(buffer, 10, w), -255);
  EXPECT_EQ(shown, " XAB");  // margin of one column
  EXPECT_EQ(shape, platform::CursorShape::Insert);
  // One margin column plus the inserted X puts the cursor in column 2.
  EXPECT_EQ(cursor_col, 2);
  EXPECT_EQ(vm.cursor_shape(), platform::CursorShape::Normal);
  EXPECT_STREQ(buffer, "AB");
}

TEST_F(LineEditTest, ScrollLockEndsThePromptAndLeavesTheLightOff) {
  Window w;
  window_define(w, 5, 5, 0, 79, &box_none);
  window_open(w);
  char buffer[20] = "AB";
  type("CD");
  keyboard.press_scroll_lock();
  EXPECT_EQ(line_edit(buffer, 10, w), -255);
  EXPECT_STREQ(buffer, "AB");
  EXPECT_EQ(keyboard.shift_flags() & platform::kFlagScrollLock, 0);
}

TEST_F(LineEditTest, EditWithPromptRestoresTheScreenAndTheTheme) {
  fill_screen();
  const auto before = snapshot();
  char buffer[41] = "OLD.TXT";
  std::string prompt_row, field_row;
  on_alt_x([&] {
    prompt_row = row(13, 21, 37);
    field_row = row(14, 21, 37);
  });
  // <^home> empties the field first; without it the new name would be added after OLD.TXT.
  type("<^home>NEW.TXT<altx><enter>");
  Window& w = dialog_state().filename_box;
  EXPECT_EQ(edit_with_prompt("Enter terminal filename:\n", buffer, 40, w), 13);
  EXPECT_STREQ(buffer, "NEW.TXT");
  EXPECT_EQ(prompt_row, "Enter terminal filename:");
  EXPECT_EQ(field_row, "NEW.TXT");
  EXPECT_EQ(snapshot(), before);
  // The window is shared dialog state, so the theme colours used while it was open must not stay
  // in its record: a later open chooses its theme from this attribute.
  EXPECT_EQ(w.attr, 0x07);
  EXPECT_EQ(border_attribute(w), 0x07);
}

TEST_F(LineEditTest, EnterFilenameAppendsToTheCommandLine) {
  core::set_command("RX ");
  type("A.TXT<enter>");
  EXPECT_EQ(enter_filename(), 13);
  EXPECT_STREQ(core::command_line, "RX A.TXT");

  // The command is set again because the first half left a file name on it; after Esc it must
  // still be exactly this text.
  core::set_command("RX ");
  type("B.TXT<esc>");
  EXPECT_EQ(enter_filename(), -255);
  EXPECT_STREQ(core::command_line, "RX ");
}

TEST_F(LineEditTest, EnterFilenameNeverOverrunsTheCommandLine) {
  core::set_command(std::string(95, 'x').c_str());
  type("ABCDEFGHIJ<enter>");
  EXPECT_EQ(enter_filename(), 13);
  EXPECT_EQ(std::strlen(core::command_line), core::kCommandLineSize - 1);
  // 95 characters are already there and the line ends up 100 long, so five of the ten typed
  // letters fit and the rest are cut.
  EXPECT_STREQ(core::command_line + 95, "ABCDE");
}

TEST_F(LineEditTest, PromptForSettingUsesTheDialogWindow) {
  char buffer[21] = "";
  std::string field_row;
  on_alt_x([&] { field_row = row(12, 22, 23); });
  type("OK><altx><enter>");
  EXPECT_EQ(prompt_for_setting("Enter prompt string:\n", buffer, 20), 13);
  EXPECT_STREQ(buffer, "OK>");
  EXPECT_EQ(field_row, "OK>");
  EXPECT_EQ(dialog_state().dialog_window.right, 46);
}

TEST_F(LineEditTest, PromptLineEditsOnTheMessageLine) {
  fill_screen();
  const auto before = snapshot();
  char buffer[80] = "DIR";
  std::string line;
  on_alt_x([&] { line = row(24); });
  type(" *.TXT<altx><enter>");
  // The first argument is the starting text and the second receives the result; one array may
  // serve as both.
  EXPECT_EQ(prompt_line(buffer, buffer, 79), 13);
  EXPECT_STREQ(buffer, "DIR *.TXT");
  EXPECT_EQ(line, " DIR *.TXT");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(LineEditTest, LongPasteFillsTheFieldDropsTheRestWithOneBellAndKeepsWhatFollows) {
  // Through the terminal's key decoder, as a paste arrives.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::TerminalKeyboard terminal_keys(gate, fds[0], "xterm", 50);
  platform::pc().keyboard = &terminal_keys;
  std::string pasted;
  while (pasted.size() < 4000) pasted += "export TERM=vt100; stty size; top; ";
  // The 35-character piece is repeated until the text reaches 4025 characters. The field takes 79
  // of them, the other 3946 are dropped, and the first \r ends the prompt.
  const std::string bytes = pasted + "\r" + "second\r";
  // Everything is written before anything reads, so the bytes must fit in the pipe's buffer or
  // this call would block for good.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  core::active_settings().bell = 1;
  char buffer[80] = "";
  EXPECT_EQ(prompt_line("", buffer, 79), 13);
  EXPECT_EQ(std::string(buffer), pasted.substr(0, 79));
  EXPECT_EQ(speaker.bells(), 1u);
  EXPECT_EQ(clock.monotonic_ns(), 0u);  // the dropped keys did not wait for their bells
  buffer[0] = '\0';
  // What followed the first \r must still be waiting, so this prompt reads it without another
  // write.
  EXPECT_EQ(prompt_line("", buffer, 79), 13);
  EXPECT_STREQ(buffer, "second");
  // The global pointer refers to a local keyboard and has to go back to the fixture's own before
  // that object is destroyed.
  platform::pc().keyboard = &keyboard;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(LineEditTest, CommandFileAnswersTheEditorWithEnter) {
  core::program_state().command_file_active = true;
  Window w;
  window_define(w, 5, 5, 0, 79, &box_none);
  window_open(w);
  char buffer[20] = "KEEP";
  // No keys are queued: the Enter comes from the key reader because a command file is active, and
  // the field keeps its starting text.
  EXPECT_EQ(line_edit(buffer, 10, w), 13);
  EXPECT_STREQ(buffer, "KEEP");
}

}  // namespace
}  // namespace quorin::screen::test
