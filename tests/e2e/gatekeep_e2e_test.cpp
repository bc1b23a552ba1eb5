// GATEKEEP end to end: tmux runs the program at 80x25, keys go in with send-keys, and QUORIN.SEC's
// bytes are checked after each step by the file's byte table; QUORIN starts it from the Utility
// menu's SETUP SECURITY.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver/client/driver_client.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "support/daemon_fixture.h"
#include "support/security_bytes.h"
#include "support/tmux_fixture.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::run_capture;
using Bytes = std::vector<uint8_t>;

// The file is a 32-byte header followed by 114-byte user records. The user count and the version
// are 16-bit words in the header, low byte first; the name, ID, password and level offsets count
// from the start of a record.
constexpr size_t kHeader = 32;
constexpr size_t kRecord = 114;
constexpr size_t kUserCountAt = 27;
constexpr size_t kVersionAt = 29;
constexpr size_t kNameAt = 0, kIdAt = 26, kPasswordAt = 35, kLevelAt = 44;

// A snapshot of the file, read whole when the object is made. Later saves by the program do not
// show in it, so the tests read again after each step. The bytes are public so that a test can
// alter them and write them back.
class SecurityFile {
 public:
  // A file that does not exist leaves bytes empty, and users() then gives 0 instead of failing.
  explicit SecurityFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    bytes = Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Put together byte by byte, as the count sits at an odd offset. Version 310 is stored as 0x36
  // 0x01: 54 + 256. A word that does not fit in the file reads as 0.
  size_t word(size_t at) const { return bytes.size() >= at + 2 ? bytes[at] | bytes[at + 1] << 8 : 0; }
  size_t users() const { return word(kUserCountAt); }
  // The ID of user 1 starts at 32 + 114 + 26 = 172 and ends at its first zero byte. A position
  // past the end gives a marker that matches no expected text.
  std::string text(size_t user, size_t field) const {
    const size_t at = kHeader + kRecord * user + field;
    if (at >= bytes.size()) return "<beyond the file>";
    std::string s;
    for (size_t i = at; i < bytes.size() && bytes[i] != 0; ++i) s += static_cast<char>(bytes[i]);
    return s;
  }
  Bytes bytes;
};

class GatekeepE2e : public test::TmuxHomeTest {
 protected:
  GatekeepE2e() : TmuxHomeTest("gatekeep-e2e") {}
  // A lone ESC: the next key waits until it cannot be read as ESC's Alt combination.
  void escape() {
    keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  fs::path file() const { return home_ / "quorin.sec"; }
  SecurityFile read() const { return SecurityFile(file()); }
  // The program saves in its own time after a key, so the file is read again and again until the
  // count is right.
  bool users_become(size_t n) {
    return eventually([&] { return read().users() == n; });
  }
  // The shell prints the exit status after the program ends, and the sleep keeps the window open
  // long enough for the test to read it. QUORINCOM_DIR must be set by now, since std::string
  // cannot be made from a null pointer.
  void start(const std::string& program) {
    open("QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" + home_.string() + "/ TERM=xterm " +
         program + "; echo EXITED=$?; sleep 30");
  }
  // From the main list: a new user on the END line (End finds it on a short page).
  void add_user(const std::string& name, const std::string& id, const std::string& password) {
    keys("End Space");
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(shows("Name       -")) << screen();
    // The quotes keep a name with a blank in one piece. F1 saves the form, but the save may not be
    // finished on return; callers wait with users_become().
    keys("'" + name + "' Down '" + id + "' Down '" + password + "' F1");
  }

};

// One long session whose steps build on each other: the user count goes from 1 to 4, back to 3 and
// up to 10, and later record numbers depend on that.
TEST_F(GatekeepE2e, CreatesEditsDeletesPagesAndPrints) {
  const fs::path printer = home_ / "printer.txt";
  ASSERT_TRUE(daemon_.start({"--com1", "pty", "--printer", printer.string()}));
  start(std::string(QUORIN_BIN_DIR) + "/gatekeep");

  // A new file with its administrator; the password is not echoed.
  ASSERT_TRUE(shows("User file not found, create?")) << screen();
  keys("y");
  ASSERT_TRUE(shows("User ID:")) << screen();
  keys("admin Enter");
  ASSERT_TRUE(shows("Password:")) << screen();
  keys("secret Enter");
  ASSERT_TRUE(shows("QUORIN Security Editor")) << screen();
  EXPECT_EQ(screen().find("secret"), std::string::npos);
  SecurityFile f = read();
  // 32 + 10 * 114 = 1172: the file has room for ten records from the start, though only one is in
  // use.
  ASSERT_EQ(f.bytes.size(), 1172u);
  EXPECT_EQ(f.word(kVersionAt), 310u);
  EXPECT_EQ(f.users(), 1u);
  // The ID and password were typed in lower case and are stored in upper case.
  EXPECT_EQ(f.text(0, kIdAt), "ADMIN");
  EXPECT_EQ(f.text(0, kPasswordAt), "SECRET");
  EXPECT_EQ(f.text(0, kLevelAt), "2");
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The file holds readable passwords, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Three users.
  const char* names[] = {"ann smith", "bob jones", "cat white"};
  const char* ids[] = {"ann", "bob", "cat"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(add_user(names[i], ids[i], "pw"));
    // The administrator counts as a user, so the first one added (i = 0) makes 2.
    ASSERT_TRUE(users_become(i + 2)) << screen();
  }
  f = read();
  EXPECT_EQ(f.text(1, kNameAt), "ANN SMITH");
  EXPECT_EQ(f.text(3, kIdAt), "CAT");
  EXPECT_EQ(f.text(3, kPasswordAt), "PW");
  EXPECT_TRUE(shows("CAT WHITE")) << screen();

  // Editing BOB and ESC leaves the file as it was.
  const Bytes before = read().bytes;
  // Home lands on the administrator; two steps down pass ANN and reach BOB.
  keys("Home Down Down Space");
  ASSERT_TRUE(shows("Name       - BOB JONES")) << screen();
  keys("BSpace BSpace X");
  escape();
  ASSERT_TRUE(shows("BOB JONES ")) << screen();
  EXPECT_EQ(read().bytes, before);

  // A duplicate ID is refused.
  keys("End Space Down ann Down pw F1");
  ASSERT_TRUE(shows("Duplicate ID in file!")) << screen();
  escape();
  escape();
  // The form must be gone before the next keys are sent, or they would be typed into it.
  ASSERT_TRUE(eventually([&] { return screen().find("ID         - ANN") == std::string::npos; })) << screen();
  EXPECT_EQ(read().bytes, before);

  // Deleting BOB moves CAT up.
  keys("Home Down Down M-d");
  ASSERT_TRUE(shows("Are you sure? (Y/N)")) << screen();
  keys("y");
  ASSERT_TRUE(users_become(3)) << screen();
  f = read();
  // CAT was record 3. Records stay packed, so the one after a deleted user moves down to its
  // place.
  EXPECT_EQ(f.text(2, kIdAt), "CAT");

  // Ten users: the END line has a page of its own, reached with PgDn.
  for (size_t n = 3; n < 10; ++n) {
    // n is the number of users before the call, so the loop adds USER 3 to USER 9 and ends with
    // ten.
    ASSERT_NO_FATAL_FAILURE(add_user("user " + std::to_string(n), "u" + std::to_string(n), "pw"));
    ASSERT_TRUE(users_become(n + 1)) << screen();
  }
  EXPECT_TRUE(shows("page  1 of 2")) << screen();
  keys("PgDn");
  ASSERT_TRUE(shows("page  2 of 2")) << screen();
  EXPECT_TRUE(shows("--  END       ( Move here to add user )  --")) << screen();
  // The tenth user fills the last of the ten places, so the size has not changed.
  EXPECT_EQ(read().bytes.size(), 1172u);

  // The list on the driver's printer, without passwords, while another program (QUORIN's host)
  // holds the line.
  platform::RealClock clock;
  platform::IdleGate gate(clock);
  driver::Presence presence = driver::Presence::NotLoaded;
  std::string refusal;
  // The connection stays open until the test ends, so the printing below has to work beside
  // another client. It uses the gate and the clock, which are declared first and so outlive it.
  const auto holder = driver::DriverClient::connect(&gate, presence, refusal);
  ASSERT_NE(holder, nullptr) << refusal;
  keys("M-p");
  // Printing takes time; the last user's name shows that the list has got that far.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(printer);
    const std::string printed{std::istreambuf_iterator<char>(in), {}};
    return printed.find("USER 9") != std::string::npos;
  })) << screen();
  std::ifstream in(printer);
  const std::string printed{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(printed.find("User Name                   Id        Valid  Level  Callback  Last Date"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("ANN SMITH                   ANN       Y      0      N"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("SECRET"), std::string::npos);
  // PW is the password of the users added above; the blank after it would match it as a column of
  // its own.
  EXPECT_EQ(printed.find("PW "), std::string::npos);

  const Bytes last = read().bytes;
  keys("F10");
  ASSERT_TRUE(shows("Exit Security Editor")) << screen();
  keys("y");
  EXPECT_TRUE(shows("EXITED=0")) << screen();
  EXPECT_EQ(read().bytes, last);
}

TEST_F(GatekeepE2e, RefusesAWrongAdministratorAndAWrongVersion) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  start(std::string(QUORIN_BIN_DIR) + "/gatekeep");
  ASSERT_TRUE(shows("create?")) << screen();
  // Sent in one go: the program reads the keys in order, each prompt taking its own.
  keys("y admin Enter secret Enter");
  ASSERT_TRUE(shows("QUORIN Security Editor")) << screen();
  keys("F10 y");
  ASSERT_TRUE(shows("EXITED=0")) << screen();
  close();

  start(std::string(QUORIN_BIN_DIR) + "/gatekeep");
  ASSERT_TRUE(shows("User ID:")) << screen();
  keys("admin Enter wrong Enter");
  EXPECT_TRUE(shows("Password missmatch")) << screen();
  // A refused logon still ends with status 0, so only the message tells it from a normal exit.
  EXPECT_TRUE(shows("EXITED=0")) << screen();
  close();

  SecurityFile f = read();
  // 311 is one above the version the program writes; it is stored low byte first, as 0x37 0x01.
  f.bytes[kVersionAt] = 311 & 0xFF;
  f.bytes[kVersionAt + 1] = 311 >> 8;
  std::ofstream(file(), std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()),
                                                 static_cast<std::streamsize>(f.bytes.size()));
  start(std::string(QUORIN_BIN_DIR) + "/gatekeep");
  // No keys were typed, so the version is checked before anyone is asked to log on.
  EXPECT_TRUE(shows("wrong version of QUORIN!")) << screen();
  EXPECT_TRUE(shows("EXITED=0")) << screen();
}

TEST_F(GatekeepE2e, QuorinStartsItFromSetupSecurity) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  // Two levels above the program directory, in data, lies the configuration file that is copied
  // into the home.
  const fs::path built = fs::path(QUORIN_BIN_DIR).parent_path().parent_path() / "data" / "QUORIN.CNF";
  fs::copy_file(built, home_ / "QUORIN.CNF");
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  start(std::string(QUORIN_BIN_DIR) + "/quorin");
  ASSERT_TRUE(shows("Create it?", 15.0)) << screen();
  keys("y");
  ASSERT_TRUE(shows("Telecommunications  System", 15.0)) << screen();
  keys("Escape");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();

  keys("F12");
  ASSERT_TRUE(shows("BIT RATE")) << screen();
  keys("Left");
  ASSERT_TRUE(shows("SETUP  SECURITY")) << screen();
  // Five steps down from the top of this menu reach the entry that starts the editor; the count
  // has to follow the menu's order.
  for (int i = 0; i < 5; ++i) keys("Down");
  keys("Enter");
  ASSERT_TRUE(shows("User file not found, create?")) << screen();
  keys("y admin Enter secret Enter");
  ASSERT_TRUE(shows("QUORIN Security Editor")) << screen();
  EXPECT_EQ(read().users(), 1u);
  keys("F10 y");
  // Back in QUORIN, whose screen comes back.
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();
  keys("M-x");
  ASSERT_TRUE(shows("Are you sure")) << screen();
  keys("y");
  EXPECT_TRUE(shows("EXITED=0")) << screen();
}

// A signal at any moment, and a file size limit during a save: QUORIN.SEC is the old file or the
// new one, whole; no copy is left in the home; the shell gets its terminal back as it was.
class GatekeepEndings : public GatekeepE2e {
 protected:
  void SetUp() override {
    GatekeepE2e::SetUp();
    // old_ and edited_ are the two contents the file may have after an ending: untouched, or with
    // the one change saved.
    old_ = test::write_security_file(file(), {{"ADMIN", "SECRET", "2"}, {"ANN", "PW"}});
    edited_ = old_;
    test::put_field(edited_, test::sec_user_at(1), test::kSecName, "User ANNX");
  }
  // Beside the home, not in it, because expect_clean_end() accepts nothing there but quorin.sec.
  // TearDown removes it.
  fs::path pid_file() const { return home_.string() + ".pid"; }
  // `limit` goes before the program (a ulimit); the terminal's settings are compared after it.
  void start_logged_in(const std::string& limit) {
    // The inner shell writes its own process number and then becomes gatekeep through exec, so the
    // number is the program's. The dollar signs are escaped to keep the outer shell from putting
    // in its own. The stty -g output before and after shows whether the terminal was restored.
    open("S0=$(stty -g); " + limit + "QUORIN=" + home_.string() + "/ TERM=xterm sh -c \"echo \\$\\$ > " +
         pid_file().string() + "; exec " + QUORIN_BIN_DIR + "/gatekeep\"; echo EXITED=$?; " +
         "[ \"$(stty -g)\" = \"$S0\" ] && echo TERMINAL=AS-BEFORE; sleep 30");
    ASSERT_TRUE(shows("User ID:")) << screen();
    keys("admin Enter secret Enter");
    ASSERT_TRUE(shows("QUORIN Security Editor")) << screen();
  }
  // The number is written before the exec, so it is there once the editor's screen shows. That
  // matters because kill() with 0 would signal the test's own process group.
  pid_t gatekeep_pid() const {
    std::ifstream in(pid_file());
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  void expect_clean_end(const std::string& status) {
    EXPECT_TRUE(shows("EXITED=" + status)) << screen();
    EXPECT_TRUE(shows("TERMINAL=AS-BEFORE")) << screen();
    for (const auto& entry : fs::directory_iterator(home_)) EXPECT_EQ(entry.path().filename(), "quorin.sec");
  }
  void TearDown() override {
    fs::remove(pid_file());
    GatekeepE2e::TearDown();
  }
  Bytes old_, edited_;
};

TEST_F(GatekeepEndings, ASignalLeavesTheFileWholeAndNoCopy) {
  struct Case {
    const char* name;
    int sig;
    bool save;  // F1 just before the signal, else the form is left open with the change typed
  } cases[] = {{"SIGHUP in the form", SIGHUP, false},
               {"SIGTERM as it saves", SIGTERM, true},
               {"SIGINT as it saves", SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have saved its change, so each one starts from the old contents again.
    test::write_security_file(file(), {{"ADMIN", "SECRET", "2"}, {"ANN", "PW"}});
    ASSERT_NO_FATAL_FAILURE(start_logged_in(""));
    keys("Down Space");
    ASSERT_TRUE(shows("Name       - User ANN")) << screen();
    // With F1 the signal follows without waiting for the screen, so it can arrive before, during
    // or after the save.
    keys(c.save ? "X F1" : "X");
    if (!c.save) {
      // Here the change must be on the form before the signal, so that there is unsaved text to
      // drop.
      ASSERT_TRUE(shows("Name       - User ANNX")) << screen();
    }
    ASSERT_EQ(kill(gatekeep_pid(), c.sig), 0);
    // A shell reports death by a signal as 128 plus its number, so SIGTERM, 15, gives 143.
    expect_clean_end(std::to_string(128 + c.sig));
    const Bytes now = read().bytes;
    // During a save both whole files are right, as the signal may come on either side of it; from
    // the open form only the old one is.
    EXPECT_TRUE(now == old_ || (c.save && now == edited_));
    close();
  }
}

TEST_F(GatekeepEndings, AFileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
  // One block is less than a whole security file, so the write fails partway. Going over the limit
  // also raises SIGXFSZ, which kills a process by default; the program has to survive it to show
  // its message and end with status 1.
  ASSERT_NO_FATAL_FAILURE(start_logged_in("ulimit -f 1; "));
  keys("Down Space");
  ASSERT_TRUE(shows("Name       - User ANN")) << screen();
  keys("X F1");
  ASSERT_TRUE(shows("ERROR in writing to Disk!")) << screen();
  keys("Enter");
  expect_clean_end("1");
  EXPECT_EQ(read().bytes, old_);
}

TEST(GatekeepProgram, AnswersHelpAndVersionAndRefusesArguments) {
  int status = -1;
  const std::string version = run_capture(std::string(QUORIN_BIN_DIR) + "/gatekeep --version", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(version, "gatekeep (QUORIN) 3.10\n");
  const std::string help = run_capture(std::string(QUORIN_BIN_DIR) + "/gatekeep --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("Usage: gatekeep"), std::string::npos);
  run_capture(std::string(QUORIN_BIN_DIR) + "/gatekeep extra 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  // The order of the redirections matters: errors go to the captured output and the formatted page
  // is thrown away, so an empty result means man had no warnings.
  const std::string page = run_capture("{ MANWIDTH=80 man --warnings -l " + std::string(QUORIN_DATA_DIR) +
                                       "/../man/gatekeep.1 2>&1 >/dev/null; }");
  EXPECT_EQ(page, "");
}

}  // namespace
}  // namespace quorin
