/*
 * Checks the rules around the program's start and end: deriving the home directory, turning the
 * command tail into a first command, the exit questions, the out-of-memory stop and the walk along
 * the menu bar. The fixture turns a program exit into an exception, so exit_code_of gives the exit
 * code, or -1 when the call simply returned. Answers to the boxes are queued ahead on the virtual
 * clock.
 */
#include "app/startup.h"
#include "app_fixture.h"

namespace quorin::app::test {
namespace {

// A closing backslash or slash is kept, otherwise a backslash is added. An empty first argument
// gives "\", while a null one falls back to the second argument. 78 characters still take their
// backslash; 79 give nullopt.
TEST(HomeDirectory, Rules) {
  EXPECT_EQ(home_directory_from("C:\\TP", "X"), "C:\\TP\\");
  EXPECT_EQ(home_directory_from("C:\\TP\\", "X"), "C:\\TP\\");
  EXPECT_EQ(home_directory_from("/tmp/q/", "X"), "/tmp/q/");
  EXPECT_EQ(home_directory_from("", "X"), "\\");
  EXPECT_EQ(home_directory_from(nullptr, "C:\\"), "C:\\");
  EXPECT_EQ(home_directory_from(std::string(78, 'a').c_str(), "X"), std::string(78, 'a') + "\\");
  EXPECT_EQ(home_directory_from(std::string(79, 'a').c_str(), "X"), std::nullopt) << "never cut";
}

struct TailCase {
  std::vector<std::string> words;
  // When this is false, command is not compared.
  bool runs;
  std::string command;
};

class StartupCommand : public AppTest {};

TEST_F(StartupCommand, BuiltFromTheCommandTail) {
  // A leading slash becomes CALL, a leading dash passes the rest on as it stands, and a plain word
  // gets EXEC in front. A first word that begins with "!" runs nothing, even with more words after
  // it.
  const TailCase cases[] = {
      {{"/BOB"}, true, "CALL BOB"},
      {{"-CLS"}, true, "CLS"},
      {{"SCRIPT", "A", "B"}, true, "EXEC SCRIPT A B"},
      {{"!"}, false, ""},
      {{"!X", "Y"}, false, ""},
      {{}, false, ""},
  };
  for (const TailCase& c : cases) {
    core::set_command("");
    EXPECT_EQ(build_startup_command(c.words), c.runs);
    if (c.runs) {
      EXPECT_EQ(std::string(core::command_line), c.command);
    }
  }
  // A long tail stops at the 100 characters the buffer holds.
  build_startup_command({"-" + std::string(60, 'a'), std::string(60, 'b')});
  // 60 letters, the blank and 39 of the second word's 60 letters make 100.
  EXPECT_EQ(std::string(core::command_line), std::string(60, 'a') + " " + std::string(39, 'b'));
}

class ExitTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    check_screen_mode();
    define_screen_layout();
    draw_menu_bar();
  }
  void answer(const std::string& keys) {
    // The first answer is due 501 ms from now and the next at 1001 ms, so in "yn" the "n" comes
    // after the first box has taken its "y".
    uint64_t at = clock.monotonic_ns() + 1'000'000;
    for (char c : keys) keyboard.push_at(at += 500'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, letter(c)});  // spaced: each box discards what was typed ahead
  }
};

TEST_F(ExitTest, DeclinedExitReturnsAndClearsTheGuard) {
  answer("n");
  EXPECT_EQ(exit_code_of([] { exit_program(); }), -1);
  // A guard left set would make the next exit_program return without asking, as
  // SecondConfirmationDoesNotOpen shows.
  EXPECT_FALSE(app_state().exit_pending);
  EXPECT_TRUE(drv.dtr_history.empty());
}

TEST_F(ExitTest, ConfirmedWithoutCarrierDropsDtrAndEndsWithZero) {
  answer("y");
  EXPECT_EQ(exit_code_of([] { exit_program(); }), 0);
  // Must hold before back() is called, which is undefined on an empty list.
  ASSERT_FALSE(drv.dtr_history.empty());
  EXPECT_FALSE(drv.dtr_history.back());
  EXPECT_EQ(drv.call_clock_calls.back(), driver::kCallEnd);
  EXPECT_EQ(row(0), "") << "the screen is cleared";
}

TEST_F(ExitTest, StillConnectedAnsweredNoKeepsTheCall) {
  drv.carrier = 1;
  // The carrier is set in the driver and in the line state alike, so the call counts as up
  // wherever it is looked up. "y" then confirms the exit and "n" declines to end the call; the
  // program still ends with 0.
  serial::line_state().carrier_state = 1;
  answer("yn");
  EXPECT_EQ(exit_code_of([] { exit_program(); }), 0);
  EXPECT_TRUE(drv.dtr_history.empty()) << "DTR stays up";
}

TEST_F(ExitTest, SecondConfirmationDoesNotOpen) {
  // No key is queued, since no box may open. The guard stays set because it belongs to the
  // confirmation already under way.
  app_state().exit_pending = true;
  EXPECT_EQ(exit_code_of([] { exit_program(); }), -1);
  EXPECT_TRUE(app_state().exit_pending);
}

TEST_F(ExitTest, OutOfMemoryShowsItsMessageAndEndsWithThree) {
  // ALT-X inside the box lets the test look at the screen while the message stands.
  std::string shown;
  core::hooks().exit_program = [&] { shown = screen_text(); };
  uint64_t at = clock.monotonic_ns();
  keyboard.push_at(at += 500'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, kWordAltX});
  keyboard.push_at(at += 500'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, letter('x')});
  EXPECT_EQ(exit_code_of([] { out_of_memory(); }), 3);
  EXPECT_TRUE(screen::window_layer().out_of_memory_guard);
  EXPECT_NE(shown.find("ERROR......."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Out of memory on alloc"), std::string::npos);
  EXPECT_NE(shown.find("EXITING QUORIN"), std::string::npos);
}

class MenuLoopTest : public ExitTest {};

TEST_F(MenuLoopTest, LeftAndRightWrapAlongTheBar) {
  // From File (1), Left wraps to 5, Right wraps back to 1 and the next Right opens 2. Esc there is
  // handed on as Scroll Lock, which ends the loop with Telephone as the current menu.
  app_state().current_menu = kMenuFile;
  std::vector<int> opened;
  // Each menu gives back the key that leaves it.
  app_state().open_menu = [&](int menu) {
    opened.push_back(menu);
    const int16_t key = screen::get_key();
    return key == screen::kKeyEsc ? screen::kKeyScrollLock : key;
  };
  type({kWordLeft, kWordRight, kWordRight, kWordEsc});
  menu_loop();
  EXPECT_EQ(opened, (std::vector<int>{1, 5, 1, 2}));
  EXPECT_EQ(app_state().current_menu, kMenuTelephone) << "kept between visits";
  EXPECT_EQ(vm.attr_at(0, 9), app_state().menu_attr) << "title restored";
}

}  // namespace
}  // namespace quorin::app::test
