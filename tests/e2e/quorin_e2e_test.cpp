// QUORIN end to end: tmux runs the program against the real daemon on a pseudo-terminal line;
// keys go in with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "core/own_settings.h"
#include "support/daemon_fixture.h"
#include "support/tmux_fixture.h"
#include "terminal/ansi_keys.h"
#include "terminal/emulation.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::FarEnd;
using test::run_capture;

std::vector<char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class QuorinE2e : public test::TmuxHomeTest {
 protected:
  QuorinE2e() : TmuxHomeTest("quorin-e2e") {}
  // The command that runs quorin in the home folder with `settings` before it (environment
  // variables) and `args` after it, and then says how it ended.
  std::string quorin_command(const std::string& settings, const std::string& args) {
    return "QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" + home_.string() + "/ TERM=xterm " +
           settings + " " + QUORIN_BIN_DIR + "/quorin " + args + "; echo EXITED=$?; sleep 30";
  }
  void start(const std::string& settings, const std::string& args) {
    open(quorin_command(settings, args));
  }
  // ALT-X, yes, and the program's end with status 0.
  void exit_quorin() {
    keys("M-x");
    ASSERT_TRUE(shows("Are you sure")) << screen();
    keys("y");
    EXPECT_TRUE(shows("EXITED=0")) << screen();
  }
  // Settings menu (where the first Scroll Lock opens), ENTER, and yes to saving.
  void save_settings() {
    keys("F12");
    ASSERT_TRUE(shows("BIT RATE")) << screen();
    confirm_save();
  }
  // From the open Settings menu.
  void confirm_save() {
    keys("Enter");
    ASSERT_TRUE(shows("Save changes to disk")) << screen();
    keys("y");
    ASSERT_TRUE(eventually([&] { return screen().find("Save changes") == std::string::npos; })) << screen();
  }

  // Starts quorin on the daemon in an empty home folder and answers the first run's boxes.
  void start_first_run(const std::string& args = "") {
    start("", args);
    // No configuration, no directory (created on yes), no help file.
    ASSERT_TRUE(shows("Configuration File")) << screen();
    keys("Enter");
    ASSERT_TRUE(shows("Create it?")) << screen();
    keys("y");
    ASSERT_TRUE(shows("Help File")) << screen();
    keys("Enter");
    // ESC cuts the banner's pause short.
    ASSERT_TRUE(shows("Telecommunications  System")) << screen();
    keys("Escape");
    ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
  }

};

TEST_F(QuorinE2e, StartsRunsTheTerminalAndExits) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  ASSERT_NO_FATAL_FAILURE(start_first_run());
  std::string files;
  for (const auto& e : fs::directory_iterator(home_)) files += e.path().filename().string() + " ";
  EXPECT_NE(files.find("PHONE.DIR"), std::string::npos) << files;

  // The modem reset and the built-in set-up string (no QUORIN.CNF yet), then the line reaches the
  // screen and keys reach the line.
  const std::vector<uint8_t> reset = far.read_bytes(1 << 16, 0.5);
  const std::string reset_text(reset.begin(), reset.end());
  EXPECT_NE(reset_text.find("ATZ\r"), std::string::npos) << reset_text;
  EXPECT_NE(reset_text.find("\rATS0=0E1V1Q0X1\r"), std::string::npos) << reset_text;
  far.write_text("HELLO FROM FAR");
  EXPECT_TRUE(shows("HELLO FROM FAR")) << screen();
  keys("abc");
  EXPECT_EQ(far.read_bytes(3, 5.0), (std::vector<uint8_t>{'a', 'b', 'c'}));

  // Scroll Lock (F12) opens the menu bar and ESC comes back to the terminal.
  keys("F12");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // ALT-X asks, and yes ends the program with the terminal given back.
  exit_quorin();
}

// What the host sent comes back from asciinema byte for byte while it is UTF-8, and as the CP437
// glyphs QUORIN showed once it is not; play keeps the pause between the bursts.
TEST_F(QuorinE2e, RecordsWhatTheHostSendsAsAnAsciinemaFile) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const fs::path cast = home_ / "session.cast";
  // Another session's recording is kept: quorin refuses before its screen starts.
  std::ofstream(cast) << "kept";
  int status = -1;
  const std::string refused =
      run_capture("{ " + std::string(QUORIN_BIN_DIR) + "/quorin --record " + cast.string() + " </dev/null 2>&1; }", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(refused.find("it exists already"), std::string::npos) << refused;
  const std::vector<char> kept = file_bytes(cast);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
  fs::remove(cast);

  ASSERT_NO_FATAL_FAILURE(start_first_run("--record " + cast.string()));
  far.read_bytes(1 << 16, 0.5);  // the modem reset
  const std::string utf8 = "Welcome \xc3\xa9t\xc3\xa9 \x1b[1mbold\x1b[0m \\ \"q\"\r\n";
  const std::string cp437 = "\xcd\xbb\xb0 bye\r\n";
  far.write_text(utf8);
  ASSERT_TRUE(shows("Welcome")) << screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  far.write_text(cp437);
  ASSERT_TRUE(shows("bye")) << screen();
  exit_quorin();

  const std::vector<char> recorded = file_bytes(cast);
  const std::string text(recorded.begin(), recorded.end());
  EXPECT_TRUE(text.starts_with("{\"version\": 2, \"width\": 80, \"height\": 24, \"timestamp\": ")) << text;
  const std::string expected = utf8 + "\xe2\x95\x90\xe2\x95\x97\xe2\x96\x91 bye\r\n";
  const fs::path cat = home_ / "cat.out";
  // asciinema cat reads its keys from /dev/tty, which script gives it.
  run_capture("script -q -c \"asciinema cat " + cast.string() + " > " + cat.string() + "\" /dev/null </dev/null", &status);
  EXPECT_EQ(status, 0);
  const std::vector<char> from_cat = file_bytes(cat);
  EXPECT_EQ(std::string(from_cat.begin(), from_cat.end()), expected);

  // play waits between events only on a terminal of its own; -i 0.5 cuts the wait before the
  // first burst to half a second, and the 0.4 s between the bursts stays.
  const fs::path play = home_ / "play.out";
  const auto started = std::chrono::steady_clock::now();
  run_capture("script -q -c \"asciinema play -i 0.5 " + cast.string() + " > " + play.string() + "\" /dev/null </dev/null",
              &status);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, 0);
  const std::vector<char> from_play = file_bytes(play);
  EXPECT_EQ(std::string(from_play.begin(), from_play.end()), expected);
  EXPECT_GE(took, std::chrono::milliseconds(850)) << text;
}

// An 80x24 terminal shows the 24 rows of the terminal window; the menu bar comes over the top
// row while the menus are open and for a moment after the status line changed. 80x23 (tmux with
// its status line in an 80x24 terminal) is told how to make room.
TEST_F(QuorinE2e, RunsInTwentyFourRows) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  ASSERT_NO_FATAL_FAILURE(start_first_run());
  tmux("resize-window -t q -x 80 -y 24");
  for (int i = 0; i < 30; ++i) far.write_text("\r\nline " + std::to_string(i));
  auto first_row = [&] { return screen().substr(0, screen().find('\n')); };
  // After the status line's moment in sight, the top row is the terminal window's first.
  ASSERT_TRUE(eventually([&] { return screen().find("line 29") != std::string::npos && first_row().starts_with("line 6"); }, 10.0))
      << screen();
  EXPECT_EQ(screen().find("Off Line"), std::string::npos) << screen();

  keys("F12");  // the menus open with the menu bar in sight
  ASSERT_TRUE(shows("BIT RATE")) << screen();
  EXPECT_NE(first_row().find("Settings"), std::string::npos) << screen();
  keys("Escape");
  ASSERT_TRUE(eventually([&] { return screen().find("BIT RATE") == std::string::npos; }, 10.0)) << screen();
  EXPECT_TRUE(eventually([&] { return first_row().starts_with("line 6"); }, 10.0)) << screen();

  tmux("resize-window -t q -x 80 -y 23");
  EXPECT_TRUE(shows("tmux set status off")) << screen();
  tmux("resize-window -t q -x 80 -y 25");
  EXPECT_TRUE(shows("line 29")) << screen();
  EXPECT_TRUE(shows("Off Line")) << screen();
  exit_quorin();
}

TEST_F(QuorinE2e, FollowsAResizeAndEndsCleanlyWhenTheDriverGoes) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  ASSERT_NO_FATAL_FAILURE(start_first_run());
  far.write_text("KEPT ACROSS THE RESIZE");
  ASSERT_TRUE(shows("KEPT ACROSS THE RESIZE")) << screen();

  tmux("resize-window -t q -x 60 -y 20");
  EXPECT_TRUE(shows("at least 80x24")) << screen();
  tmux("resize-window -t q -x 80 -y 25");
  EXPECT_TRUE(shows("KEPT ACROSS THE RESIZE")) << screen();
  EXPECT_TRUE(shows("Off Line")) << screen();

  daemon_.stop();
  EXPECT_TRUE(shows("EXITED=2")) << screen();
  EXPECT_NE(screen().find("has gone away"), std::string::npos) << screen();
  EXPECT_EQ(tmux("display-message -p -t q '#{alternate_on}'"), "0\n") << "the terminal is given back";
}

TEST_F(QuorinE2e, WalksTheMenuBarAndOpensHelpWithAQuestionMark) {
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  // "!": no banner and no pause.
  start("", "!");
  ASSERT_TRUE(shows("Configuration File")) << screen();
  keys("Enter");
  ASSERT_TRUE(shows("Create it?")) << screen();
  keys("y");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();

  // The first Scroll Lock opens Settings; Right walks on round the bar, Left comes back.
  keys("F12");
  EXPECT_TRUE(shows("BIT RATE")) << screen();
  const char* along[] = {"PgDn/PgUp to flip", "LIST FILES", "DIAL NUMBER", "UPDATE DIRECTORY", "BIT RATE"};
  for (const char* text : along) {
    keys("Right");
    EXPECT_TRUE(shows(text)) << text << "\n" << screen();
  }
  keys("Left");
  EXPECT_TRUE(shows("UPDATE DIRECTORY")) << screen();

  // "?" on the Utility menu's first item shows its help page.
  keys("'?'");
  EXPECT_TRUE(shows("-- END --") || shows("-- More --")) << screen();
  keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  exit_quorin();
}

// What the build puts beside the programs for the run script to copy into a new home folder.
const fs::path kBuiltInConfig = fs::path(QUORIN_BIN_DIR).parent_path().parent_path() / "data" / "QUORIN.CNF";
constexpr size_t kVideoModeOffset = 2;

TEST_F(QuorinE2e, TheBuiltInConfigurationIsWhatQuorinSavesAndNeedsNoMessage) {
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  ASSERT_NO_FATAL_FAILURE(start_first_run());
  ASSERT_NO_FATAL_FAILURE(save_settings());
  ASSERT_NO_FATAL_FAILURE(exit_quorin());
  const std::vector<char> saved = file_bytes(home_ / "QUORIN.CNF");
  ASSERT_EQ(saved.size(), 571u);
  EXPECT_EQ(saved, file_bytes(kBuiltInConfig)) << "the built-in file differs from what QUORIN saves";

  // With that file in place a start goes straight to the terminal.
  close();
  fs::remove(home_ / "QUORIN.CNF");
  fs::copy_file(kBuiltInConfig, home_ / "QUORIN.CNF");
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  start("", "!");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
  EXPECT_EQ(screen().find("Configuration"), std::string::npos) << screen();
}

// A first run's files: the built-in settings with the ANSI emulation as the default (the one word
// that differs), and a QUORIN.INI that makes the host's character set UTF-8.
TEST(FirstRunFiles, TheAnsiEmulationWithUtf8) {
  const fs::path first_run = kBuiltInConfig.parent_path() / "first-run" / "QUORIN.CNF";
  std::vector<char> expected = file_bytes(kBuiltInConfig);
  ASSERT_EQ(expected.size(), sizeof(core::ConfigRecord));
  constexpr size_t kEmulationOffset =
      offsetof(core::ConfigRecord, default_settings) + offsetof(core::CommSettings, emulation);
  ASSERT_EQ(expected[kEmulationOffset], 0);
  expected[kEmulationOffset] = static_cast<char>(terminal::kEmulationAnsi);
  EXPECT_EQ(file_bytes(first_run), expected);

  const std::vector<char> ini = file_bytes(fs::path(QUORIN_DATA_DIR) / "first-run" / core::kOwnSettingsFileName);
  core::own_settings_state() = core::parse_own_settings(std::string_view(ini.data(), ini.size()));
  EXPECT_TRUE(core::own_settings_state().bad_lines.empty());
  EXPECT_EQ(core::own_setting_choice(terminal::kCharsetSetting, {"cp437", "utf-8"}, 0), 1u);
  EXPECT_FALSE(core::own_setting(terminal::kBackspaceSetting)) << "Backspace follows the emulation: DEL for ANSI";
  core::reset_own_settings_state();
}

// A configuration made on a monochrome PC: mode 7, the colours as monochrome forces them, and
// two that monochrome leaves alone (screen border, menu foreground) set to colours.
std::vector<char> monochrome_config() {
  std::vector<char> bytes = file_bytes(kBuiltInConfig);
  bytes.resize(571);
  bytes[kVideoModeOffset] = 7;
  const char colours[] = {7, 0, 7, 0, 7, 7, 5, 3, 0};
  std::copy(std::begin(colours), std::end(colours), bytes.begin() + 3);
  return bytes;
}

// The SGR parameters in `drawn` that set a foreground or background colour, one per line.
std::string colours_set(const std::string& drawn) {
  std::string found;
  // ESC [ digits and semicolons m, scanned by hand (gcc 12 reports false uninitialised uses inside
  // <regex> at -O3).
  for (size_t at = drawn.find("\x1b["); at != std::string::npos; at = drawn.find("\x1b[", at + 1)) {
    const size_t end = drawn.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || drawn[end] != 'm') continue;
    const std::string sequence = drawn.substr(at, end + 1 - at);
    std::stringstream params(drawn.substr(at + 2, end - at - 2));
    std::string p;
    while (std::getline(params, p, ';')) {
      const int n = p.empty() ? 0 : std::stoi(p);
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107))
        found += sequence.substr(1) + "\n";
    }
  }
  return found;
}

// How the monochrome display is asked for: environment before the program, arguments after it.
struct MonoStart {
  const char* name;
  const char* settings;
  const char* args;
  friend void PrintTo(const MonoStart& m, std::ostream* os) { *os << m.name; }
};

class MonochromeE2e : public QuorinE2e, public ::testing::WithParamInterface<MonoStart> {};

TEST_P(MonochromeE2e, ShowsTheMonochromeScreenAndKeepsAMonochromeConfiguration) {
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  const std::vector<char> made_on_mono = monochrome_config();
  write_bytes(home_ / "QUORIN.CNF", made_on_mono);
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  start(GetParam().settings, GetParam().args);
  ASSERT_TRUE(shows("Create it?")) << screen();
  keys("y");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();

  // The menu bar in the monochrome menu attribute (underline), and no colour anywhere.
  const std::string drawn = tmux("capture-pane -p -e -t q");
  EXPECT_NE(drawn.find("\x1b[4m File"), std::string::npos) << drawn;
  EXPECT_EQ(colours_set(drawn), "") << drawn;

  // Utility, SET COLORS: not on a monochrome display.
  keys("F12");
  ASSERT_TRUE(shows("BIT RATE")) << screen();
  keys("Left");
  ASSERT_TRUE(shows("SET    COLORS")) << screen();
  for (int i = 0; i < 6; ++i) keys("Down");
  keys("Enter");
  EXPECT_TRUE(shows("Not Available in MONO!")) << screen();
  keys("Enter");
  ASSERT_TRUE(eventually([&] { return screen().find("MONO!") == std::string::npos; })) << screen();
  // Back in the terminal: Scroll Lock opens Utility again, and Right goes on to Settings.
  keys("F12");
  ASSERT_TRUE(shows("SET    COLORS")) << screen();
  keys("Right");
  ASSERT_TRUE(shows("BIT RATE")) << screen();
  ASSERT_NO_FATAL_FAILURE(confirm_save());
  ASSERT_NO_FATAL_FAILURE(exit_quorin());
  EXPECT_EQ(file_bytes(home_ / "QUORIN.CNF"), made_on_mono) << "saved back as it was read: mode 7, its colours";
}

INSTANTIATE_TEST_SUITE_P(Choices, MonochromeE2e,
                         ::testing::Values(MonoStart{"NoColor", "NO_COLOR=1", "!"},
                                           MonoStart{"MonoOption", "", "--mono !"},
                                           MonoStart{"Vt100", "TERM=vt100", "!"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(QuorinE2e, HuepaintDrawsTheMonochromeDisplayWithMono) {
  write_bytes(home_ / "QUORIN.CNF", monochrome_config());
  open("TERM=xterm " + std::string(QUORIN_BIN_DIR) + "/huepaint --mono " + (home_ / "QUORIN.CNF").string() +
       "; echo EXITED=$?; sleep 30");
  ASSERT_TRUE(shows("Window border")) << screen();
  const std::string drawn = tmux("capture-pane -p -e -t q");
  EXPECT_EQ(colours_set(drawn), "") << drawn;
  EXPECT_NE(drawn.find("\x1b[7m"), std::string::npos) << "the chosen item in reverse video\n" << drawn;
  keys("Escape");
  EXPECT_TRUE(shows("EXITED=0")) << screen();
  EXPECT_EQ(file_bytes(home_ / "QUORIN.CNF"), monochrome_config());
}

}  // namespace
}  // namespace quorin
