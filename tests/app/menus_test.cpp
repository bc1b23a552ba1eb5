/*
 * Drives the menu actions with scripted keys and checks both the command line they leave in
 * core::command_line and the value they return. Keys are queued slightly ahead on the virtual
 * clock, so they are still there once a dialog has opened and begun to read. Message boxes are
 * caught as text through the ask hook, and help pages are read off the screen through the
 * exit_program hook.
 */
#include "app/menus.h"

#include <string>
#include <vector>

#include "app_fixture.h"

namespace quorin::app::test {
namespace {

constexpr uint16_t kWordEnter = 0x1C0D;
constexpr uint16_t kWordDown = 0x5000;
constexpr uint16_t kWordPgDn = 0x5100;

class MenusTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::config().key_help = 0;
    // Answers 0 at once, so an action that only reports a problem runs on without a key and leaves
    // its text in messages.
    core::hooks().ask = [this](const char* text) {
      messages.emplace_back(text);
      return 0;
    };
  }
  // Keys typed a moment from now, after whatever a dialog discards when it opens.
  void later(const std::vector<uint16_t>& words) {
    // The first word is due 1,001,000 ns from now and each later one 1000 ns after the one before,
    // which keeps them in the order given.
    uint64_t at = clock.monotonic_ns() + 1'000'000;
    for (uint16_t w : words) keyboard.push_at(at += 1000, platform::KeyEvent{platform::KeyEvent::Kind::Word, w});
  }
  static std::vector<uint16_t> keys(std::initializer_list<uint16_t> first, const std::string& text = "",
                                    std::initializer_list<uint16_t> last = {}) {
    std::vector<uint16_t> v(first);
    for (char c : text) v.push_back(letter(c));
    v.insert(v.end(), last);
    return v;
  }

  std::vector<std::string> messages;
};

TEST_F(MenusTest, ItemsBuildTheirCommandLines) {
  struct Case {
    const char* name;
    int menu;
    int item;
    std::vector<uint16_t> keys;
    int result;
    const char* line;
  };
  // The result is 13 when Enter ended a typed text, the item's own number when no text was asked
  // for, and -255 after Esc. Esc at the name still leaves the part already built, "SHOW ", in the
  // command line.
  const Case cases[] = {
      {"TRANSMIT XON/XOFF", 1, 3, keys({kWordDown, kWordDown, kWordDown, kWordEnter}, "ABC", {kWordEnter}), 13,
       "SA  ABC X"},
      {"TRANSMIT XMODEM", 1, 3, keys({kWordDown, kWordDown, kWordEnter}, "F.BIN", {kWordEnter}), 13, "SX  F.BIN"},
      {"RECEIVE MODEM7 asks no name", 1, 4, keys({kWordDown, kWordDown, kWordDown, kWordEnter}), 4, "RM  "},
      {"RECEIVE ASCII", 1, 4,
       keys({kWordDown, kWordDown, kWordDown, kWordDown, kWordDown, kWordDown, kWordEnter}, "F",
            {kWordEnter, letter('"'), letter('s'), letter('z'), letter('"'), kWordEnter}),
       13, "RA  F \"sz\""},
      {"SHOW FILE, ESC at the name", 1, 2, keys({kWordEsc}), -255, "SHOW "},
      {"OPEN SAVE", 1, 6, {}, 6, "OPEN TERMDATA.SAV"},
      {"DIAL NUMBER", 2, 2, keys({}, "555-1234", {kWordEnter}), 13, "CALL 555-1234"},
      {"REMOTE ACCESS", 2, 4, {}, 4, "REMOTE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::command_line[0] = '\0';
    // The counts of Down keys in the table start from selection 1, so both selections go back to
    // it before each case.
    app_state().method_selection[0] = app_state().method_selection[1] = 1;
    later(c.keys);
    const int r = c.menu == 1 ? file_action(c.item) : telephone_action(c.item);
    EXPECT_EQ(r, c.result);
    EXPECT_STREQ(core::command_line, c.line);
  }
}

TEST_F(MenusTest, HelpPagesTurnRoundWithPgDn) {
  std::vector<std::string> first_lines;
  // Alt-X calls this hook while a page is up and help carries on afterwards, so it can sample the
  // page. The samples follow the second and the third PgDn.
  core::hooks().exit_program = [&] { first_lines.push_back(row(5, 21, 46)); };
  later({kWordPgDn, kWordPgDn, kWordAltX, kWordPgDn, kWordAltX, kWordEsc});
  EXPECT_EQ(help_pages(), -255);
  EXPECT_EQ(first_lines, (std::vector<std::string>{"  AW     - Auto Wrap ON or OFF",
                                                   "  BYE    - Used in Remote Access to Hangup"}));
}

TEST_F(MenusTest, ProgramsThatAreNotInstalledSaySo) {
  EXPECT_EQ(utility_action(6), -255);
  EXPECT_EQ(utility_action(7), -255);
  // Asserted rather than expected, because the lines below index both messages.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("GATEKEEP cannot be started"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("HUEPAINT cannot be started"), std::string::npos) << messages[1];
}

}  // namespace
}  // namespace quorin::app::test
