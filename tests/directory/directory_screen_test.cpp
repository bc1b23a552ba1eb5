#include "directory/directory_screen.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/own_settings.h"
#include "directory/directory_screen_fixture.h"

namespace quorin::directory::test {
namespace {

using screen::test::DialogTest;

TEST(StripSpaces, RemovesEverySpace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"MY BBS", "MYBBS"}, {"  A  B ", "AB"}, {"", ""}, {"   ", ""}, {"NONE", "NONE"}};
  for (const auto& c : cases) {
    char text[32];
    std::strcpy(text, c.in);
    strip_spaces(text);
    EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
  }
}

class DirectoryPickerTest : public DirectoryScreenTest {};

TEST_F(DirectoryPickerTest, EnterAppendsTheSelectedNameAndRemembersIt) {
  const struct {
    const char* keys;
    int result;
    const char* command;
    int selection;
  } cases[] = {
      {"<enter>", 13, "CALL BBS", 1},
      {"<down><down><up><left><right><pgdn>?<enter>", 13, "CALL WORK", 2},
      {"<up><enter>", 13, "CALL ", 20},
      {"<end><home><down><esc>", -255, "CALL ", 1},
  };
  fill_screen();
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    directory_state().selection = 1;
    core::set_command("CALL ");
    type(c.keys);
    EXPECT_EQ(pick_directory_entry(), c.result);
    EXPECT_STREQ(core::command_line, c.command);
    EXPECT_EQ(directory_state().selection, c.selection);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(DirectoryPickerTest, ShowsTheListWithTheBarOnTheName) {
  std::vector<std::string> rows;
  std::vector<uint8_t> bar;
  on_alt_x([&] {
    for (int r = 2; r < 7; ++r) rows.push_back(row(r, kEntryColumn, 58));
    for (int c : {kEntryColumn, kEntryColumn + 19, kEntryColumn + 20}) bar.push_back(vm.attr_at(kFirstEntryRow + 1, c));
  });
  directory_state().selection = 2;
  type("<altx><esc>");
  EXPECT_EQ(pick_directory_entry(), -255);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "     SPACE shows settings and logon, ENTER to select.",
                      "Name                 Telephone number",
                      "BBS                  555-1234",
                      "WORK                 bbs.example.org:23",
                      "",
                  }));
  // The names and numbers in highlight_attr (7 on 0), the bar over the name's 20 columns.
  EXPECT_EQ(bar, (std::vector<uint8_t>{0x70, 0x70, 0x07}));
}

TEST_F(DirectoryPickerTest, SpaceShowsTheSettingsThenTheLogonAndKeepsTheActiveSettings) {
  core::active_settings().bit_rate = 5;
  core::active_settings().comm_port = 0;
  const core::CommSettings active = core::active_settings();
  struct Seen {
    std::string bit_rate, port, remote, local;
  };
  std::vector<Seen> seen;
  // Values from column 48, BIT RATE on row 4 and COMM PORT on row 8.
  on_alt_x([&] {
    seen.push_back({row(4, 48, 7), row(8, 48, 7), row(kFirstLogonRow + 1, kRemoteColumn, 7),
                    row(kFirstLogonRow + 1, kLocalColumn, 25)});
  });
  // BBS: its settings, any key, its logon, any key. WORK: its settings, ESC skips the logon.
  keys(" <altx>x<altx>x<down> <altx><esc><altx><esc>");
  EXPECT_EQ(pick_directory_entry(), -255);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].bit_rate, "9600");
  EXPECT_EQ(seen[0].port, "COM2:");
  EXPECT_EQ(seen[1].remote, "word:");
  EXPECT_EQ(seen[1].local, "secret^M");
  EXPECT_EQ(seen[2].port, "DEFLT.");
  EXPECT_EQ(seen[3].remote, "");  // back in the list: no logon box
  EXPECT_EQ(std::memcmp(&core::active_settings(), &active, sizeof active), 0);
  EXPECT_STREQ(core::command_line, "CALL ");
}

class DirectoryEditorTest : public DirectoryScreenTest {};

TEST_F(DirectoryEditorTest, RenamedEntryIsSavedOnEnterAndKeptOnlyInMemoryOnEsc) {
  for (const char* end : {"<enter>", "<esc>"}) {
    SCOPED_TRACE(end);
    directory_state().selection = 1;
    std::strcpy(directory_state().entries[0].name, "BBS");
    ASSERT_EQ(save_directory(), -1);
    // SPACE, Edit Name, the name typed with spaces.
    keys(std::string(" <enter><^home>MY BBS 2<enter>") + end);
    edit_directory();
    EXPECT_STREQ(directory_state().entries[0].name, "MYBBS2");
    EXPECT_STREQ(stored_entry(0).name, std::string(end) == "<enter>" ? "MYBBS2" : "BBS");
  }
  // The picker lists the name in memory.
  std::string listed;
  on_alt_x([&] { listed = row(kFirstEntryRow, kEntryColumn, 20); });
  type("<altx><esc>");
  pick_directory_entry();
  EXPECT_EQ(listed, "MYBBS2");
}

TEST_F(DirectoryEditorTest, UsedEntryRunsTheOneActionPicked) {
  core::active_settings().bit_rate = 5;
  const core::CommSettings active = core::active_settings();
  directory_state().entries[1].settings.bit_rate = 5;
  // WORK: a new number; its settings to 19.2k on COM4 (stepping back from the default port);
  // photo logon on; a cancelled pick changes nothing. Then saved.
  keys("<down> <down><enter><^home>(212) 555-0100<enter>"
       " <down><down><enter>    <down><down><down><down>-<enter>"
       " <esc>"
       " <down><down><down><enter>y<enter>");
  edit_directory();

  const DirectoryEntry e = stored_entry(1);
  EXPECT_STREQ(e.name, "WORK");
  EXPECT_STREQ(e.number, "(212) 555-0100");
  EXPECT_EQ(e.settings.bit_rate, 9);
  EXPECT_EQ(e.settings.comm_port, 3);
  EXPECT_EQ(e.photo_logon, 0xFFFF);
  EXPECT_EQ(e.has_logon, 0);
  EXPECT_EQ(directory_state().selection, 2);
  EXPECT_EQ(std::memcmp(&core::active_settings(), &active, sizeof active), 0);
  EXPECT_STREQ(stored_entry(0).name, "BBS");
}

// What Backspace sends is a used entry's sixth action; QUORIN.INI keeps it when ENTER saves.
TEST_F(DirectoryEditorTest, BackspaceChoiceIsKeptInTheOwnSettings) {
  std::strcpy(directory_state().entries[0].name, "BBS");
  directory_state().selection = 1;
  keys(" <down><down><down><down><down><enter><down><down><enter><enter>");
  edit_directory();
  EXPECT_EQ(entry_backspace(0), terminal::BackspaceCode::Del);
  EXPECT_EQ(entry_backspace(1), std::nullopt);
  std::ifstream in(std::filesystem::path(dir_) / core::kOwnSettingsFileName);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find(entry_backspace_key(0) + " = del"), std::string::npos) << text;
  EXPECT_EQ(entry_backspace_key(0).rfind("directory.", 0), 0u);

  // Back to "as configured".
  keys(" <down><down><down><down><down><enter><up><up><enter><enter>");
  edit_directory();
  EXPECT_EQ(entry_backspace(0), std::nullopt);
}

TEST_F(DirectoryEditorTest, FreeEntryRunsEveryActionUntilPhotoLogonIsChosen) {
  const struct {
    const char* photo_answer;
    uint16_t photo_logon;
    uint16_t has_logon;
    int last_row;
    Rows rows;
  } cases[] = {
      // No photo logon: the logon editor follows, one row typed.
      {"n <^home>ogin:<enter><right> joe^M<enter><enter><enter>", 0, 1, 0, {{"ogin:", "joe^M"}}},
      // Photo logon: the logon editor is skipped; the next ENTER saves the directory.
      {"y<enter>", 0xFFFF, 0, -1, {}},
  };
  core::config().default_settings.bit_rate = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo_answer);
    DirectoryEntry& free_entry = directory_state().entries[2];
    free_entry.name[0] = '\0';
    free_entry.number[0] = '\0';
    free_entry.photo_logon = 0;
    free_entry.has_logon = 0;
    directory_state().selection = 3;
    // Name, number, settings (from the defaults with the default port: 600 stepped to 1200, and
    // the port left at DEFLT.), then the photo-logon question.
    keys(std::string(" NEW ONE<enter>5551212<enter> <enter>") + c.photo_answer);
    edit_directory();
    const DirectoryEntry e = stored_entry(2);
    EXPECT_STREQ(e.name, "NEWONE");
    EXPECT_STREQ(e.number, "5551212");
    EXPECT_EQ(e.settings.bit_rate, 5);
    EXPECT_EQ(e.settings.comm_port, kDefaultPort);
    EXPECT_EQ(e.photo_logon, c.photo_logon);
    EXPECT_EQ(e.has_logon, c.has_logon);
    if (c.has_logon != 0) {
      EXPECT_EQ(stored_logon(2), std::make_pair(c.last_row, c.rows));
    }
  }
}

}  // namespace
}  // namespace quorin::directory::test
