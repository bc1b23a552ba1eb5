// Commands typed at ALT-C in the real program on a pseudo-terminal line: PRINT's semicolon, and a
// command file whose commands fail running on to its end with nobody pressing a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/daemon_fixture.h"
#include "support/quorin_home.h"
#include "support/tmux_window.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FarEnd;

class CommandPromptE2e : public test::ReadyHomeTest {
 protected:
  CommandPromptE2e() : ReadyHomeTest("quorin-prompt-e2e") {}
  // ALT-C, the line (tmux key syntax: a ; that ends a word is written \;), ENTER. The keys
  // are read in order, so those after ALT-C go to its prompt.
  void command(const std::string& typed) {
    keys("M-c");
    keys(typed);
    keys("Enter");
  }
  std::string far_text(FarEnd& far, size_t count, double seconds) {
    const std::vector<uint8_t> got = far.read_bytes(count, seconds);
    return {got.begin(), got.end()};
  }
};

TEST_F(CommandPromptE2e, PrintsSemicolonAndAFailingCommandFileFollowOneRule) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  start("!");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
  far.read_bytes(1 << 16, 1.0);  // the modem reset

  for (const char* typed : {"'PRINT \"ABC\"\\;'", "'PRINT \"ABC\"; '", "'PRINT ABC \\;'"}) {
    SCOPED_TRACE(typed);
    command(typed);
    EXPECT_EQ(far_text(far, 3, 5.0), "ABC");
    EXPECT_EQ(far_text(far, 1, 0.5), "") << "no CR after a semicolon";  // a CR follows within a tick
  }
  command("'PRINT \"ABC\"'");
  EXPECT_EQ(far_text(far, 4, 5.0), "ABC\r");

  std::ofstream(home_ / "T.CMD") << "SX\nSX NOFILE.BIN\nSHOW\nBPS 12345\nTI 99:99\nWAIT\nDIAL\nPRINT \"END\";\n";
  command("'EXEC T.CMD'");
  EXPECT_EQ(far_text(far, 3, 10.0), "END") << screen();
  EXPECT_TRUE(shows("DONE")) << screen();
}

}  // namespace
}  // namespace quorin
