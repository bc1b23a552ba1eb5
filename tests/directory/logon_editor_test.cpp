/*
 * Drives the box of the logon editor with scripted keys and checks both the screen and the record
 * that ends up stored. A test opens the box with show_logon, queues its keys, runs edit_logon
 * until an exit key comes, and then closes the box, which puts back the screen beneath it. The
 * keys have to be queued before edit_logon is called, since it does not return until it has read
 * one that ends it. The last test closes the logon file or cuts it short to see what is reported.
 */
#include "directory/logon_editor.h"

#include <cstring>
#include <string>
#include <vector>

#include "directory/directory_screen_fixture.h"

namespace quorin::directory::test {
namespace {

using screen::Window;

class LogonEditorTest : public DirectoryScreenTest {
 protected:
  void SetUp() override {
    DirectoryScreenTest::SetUp();
    // Refused keys are counted by their tones below, so the bell setting is given a fixed value.
    core::active_settings().bell = 1;
  }
  // The box as the directory editor opens it, edited with `script`, then closed.
  void edit(int index, const std::string& script) {
    Window box;
    // A result of 0 means no rows were loaded. The record in memory is shared by all entries, so
    // it is cleared to start from an empty sequence and not from another entry's rows.
    if (show_logon(box, index) == 0) clear_logon();
    keys(script);
    edit_logon(box, index);
    screen::window_close_restored(box);
  }
};

// Entry 0 has a sequence and entry 1 has none; index 20 is one past the last entry, 19. The box
// and its headings are drawn in all three cases, and closing it must give back the filled screen
// exactly.
TEST_F(LogonEditorTest, BoxListsTheRowsOnlyOfAnEntryWithASequence) {
  fill_screen();
  const auto before = snapshot();
  const struct {
    int index;
    int result;
    std::string first_row;
  } cases[] = {{0, -1, "name?       JOE^M"}, {1, 0, ""}, {20, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Window box;
    EXPECT_EQ(show_logon(box, c.index), c.result);
    EXPECT_EQ(row(5, kRemoteColumn, 37), "          Logon Sequence");
    EXPECT_EQ(row(6, kRemoteColumn, 37), "Remote      Local");
    EXPECT_EQ(row(kFirstLogonRow, kRemoteColumn, 37), c.first_row);
    EXPECT_EQ(row(kFirstLogonRow + 2, kRemoteColumn, 37), "");
    EXPECT_EQ(vm.char_at(kFirstLogonRow + 9, kRemoteColumn + 38), 0xB3);  // the right border, past the margin
    screen::window_close_restored(box);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(LogonEditorTest, KeysEditTheSequenceAndTheRecordIsWrittenOnEveryExitKey) {
  const Rows three = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  Rows full(10, {"r", "l"});
  // last_row is the index of the last row in use, -1 for none, and tones counts the refused keys.
  // Typing 12345678 into a remote cell keeps 1234567 and sounds once for the 8. Text put in row 9
  // of an empty sequence makes last_row 9, with rows 0 to 8 stored empty.
  const struct {
    const char* name;
    Rows start;
    const char* keys;
    int last_row;
    Rows rows;
    uint64_t tones;
  } cases[] = {
      {"del row 0 of three", three, "<del><enter>", 1, {{"b", "2"}, {"c", "3"}}, 0},
      {"ins at row 1", three, "<down><ins><esc>", 3, {{"a", "1"}, {"", ""}, {"b", "2"}, {"c", "3"}}, 0},
      {"ins refused with row 9 used", full, "<end><home><ins><enter>", 9, full, 1},
      {"cells edited, ESC keeps them", three, "<down><down><down> d<enter><right> 4<enter><left><up> <^home>X<enter><esc>", 3,
       {{"a", "1"}, {"b", "2"}, {"X", "3"}, {"d", "4"}}, 0},
      {"up from row 0 is row 9", {}, "<up><right> last^M<enter><enter>", 9,
       {{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", "last^M"}}, 0},
      {"remote message of at most 7", {}, " 12345678<enter><scroll>", 0, {{"1234567", ""}}, 1},
      {"other keys sound", three, "x<f1><pgdn><enter>", 2, three, 3},
      {"all rows deleted", three, "<del><del><del><enter>", -1, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves its result in entry 3, so the starting rows are set afresh.
    set_logon(3, c.start);
    // The speaker's count runs on through all the cases; only the difference belongs to this one.
    const uint64_t bells = speaker.bells();
    std::string script = c.keys;
    // "<scroll>" is a marker of this table alone. It is cut off before the script is queued,
    // because Scroll Lock arrives as an event kind of its own and not as a key word.
    const bool scroll = script.ends_with("<scroll>");
    if (scroll) script.resize(script.size() - std::strlen("<scroll>"));
    Window box;
    show_logon(box, 3);
    keys(script);
    if (scroll) keyboard.push_at(clock.monotonic_ns() + 2'000'000, platform::KeyEvent{platform::KeyEvent::Kind::ScrollLock, 0});
    edit_logon(box, 3);
    screen::window_close_restored(box);
    EXPECT_EQ(stored_logon(3), std::make_pair(c.last_row, c.rows));
    // The flag follows the rows: deleting the last of them also marks the entry as having no
    // sequence.
    EXPECT_EQ(directory_state().entries[3].has_logon, c.last_row >= 0 ? 1 : 0);
    EXPECT_EQ(speaker.bells() - bells, c.tones);
  }
}

TEST_F(LogonEditorTest, TheBarMarksTheCurrentCell) {
  std::vector<std::vector<uint8_t>> bars;
  on_alt_x([&] {
    // The samples straddle the edges of the cells: remote offsets 0 and 6 are the ends of its 7
    // columns and 7 lies just outside, local offsets 0 and 24 are the ends of its 25. The last
    // sample, on the row above, must stay unlit.
    bars.push_back({vm.attr_at(kFirstLogonRow + 1, kRemoteColumn), vm.attr_at(kFirstLogonRow + 1, kRemoteColumn + 6),
                    vm.attr_at(kFirstLogonRow + 1, kRemoteColumn + 7), vm.attr_at(kFirstLogonRow + 1, kLocalColumn),
                    vm.attr_at(kFirstLogonRow + 1, kLocalColumn + 24), vm.attr_at(kFirstLogonRow, kRemoteColumn)});
  });
  edit(0, "<down><altx><right><altx><enter>");
  EXPECT_EQ(bars, (std::vector<std::vector<uint8_t>>{{0x70, 0x70, 0x07, 0x07, 0x07, 0x07},
                                                     {0x07, 0x07, 0x07, 0x70, 0x70, 0x07}}));
  EXPECT_EQ(stored_logon(0), std::make_pair(1, Rows{{"name?", "JOE^M"}, {"word:", "secret^M"}}));
}

TEST_F(LogonEditorTest, ARecordThatCannotBeWrittenOrReadIsReported) {
  std::vector<std::string> messages;
  // Replaces the hook so that the messages are collected; returning 0 lets the editor carry on.
  core::hooks().ask = [&](const char* text) {
    messages.push_back(text);
    return 0;
  };
  const std::string lgn = path("PHONE.LGN");

  // The file gone from under the editor: nothing written, has_logon as it was.
  close_logon_file();
  edit(1, " ogin:<enter><enter>");
  EXPECT_EQ(directory_state().entries[1].has_logon, 0);
  EXPECT_EQ(stored_logon(1).first, -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "\nERROR: Can't write:\nAutologon File: " + lgn + "\n");

  // A record beyond the end of a short file: the box stays empty.
  ASSERT_EQ(open_directory("PHONE"), -1);
  // Only records 0 and 1 are left, so record 5 lies past the end of the file.
  std::filesystem::resize_file(lgn, kRecordBytes * 2);
  // The flag makes show_logon try the read; for an entry without it the box is simply left empty.
  directory_state().entries[5].has_logon = 1;
  Window box;
  EXPECT_EQ(show_logon(box, 5), 0);
  EXPECT_EQ(row(kFirstLogonRow, kRemoteColumn, 37), "");
  screen::window_close_restored(box);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "\nERROR: Can't read:\nAutologon File: " + lgn + "\n");
}

}  // namespace
}  // namespace quorin::directory::test
