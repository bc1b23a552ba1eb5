// A remote caller below the highest level works in the callers' folder and is kept from the
// program's own files, and from everything outside the folder, by every command that shows,
// sends or receives a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/program_files.h"
#include "core/config_file.h"
#include "core/own_settings.h"
#include "transfer/scripted_peers.h"
#include "transfer/ascii_fixture.h"

namespace quorin::transfer::test {
namespace {

// Plays a remote caller who tries to reach files that are not his, and checks that the refusal
// reaches the line while the secret bytes do not. SetUp lays out a home folder with program files,
// makes the session a level 1 caller and moves it into callers/, so names in the commands are
// relative to that folder while write() and read() work from the home folder. The tests then go
// through single commands, path resolution, the choice of the callers' folder, batches, the disk
// reserve and, last, the users who are let through.
constexpr const char* kDenied = "\r\nAccess Denied!\r\n";

// The test's folder is home and the current directory, as when QUORIN runs from its own folder;
// the caller is put in callers/ inside it, as the host does at the login.
class RemoteRefusalTest : public AsciiTest {
 protected:
  void SetUp() override {
    AsciiTest::SetUp();
    // All program files hold the same four bytes, so a search for "pwd!" in the output finds a
    // leak from whichever file it came.
    for (const char* name : {"QUORIN.SEC", "QUORIN.CNF", "QUORIN.INI", "CALLS.LOG", "PHONE.DIR"}) write(name, secret_);
    core::config_file_state().home_directory = folder_.string() + "/";
    // Saved before the first change of directory and before the ASSERT below: when SetUp fails,
    // the test body is skipped but TearDown still runs and needs it.
    old_cwd_ = fs::current_path();
    fs::current_path(folder_);
    become_remote_caller(1);
    std::string why;
    ASSERT_TRUE(commands::enter_callers_folder(why)) << why;
    callers_ = folder_ / "callers";
    write("callers/A.TXT", {'h', 'i', '\r', '\n'});
    // A harmless name inside the folder that leads to a program file outside. It is there in every
    // test, so wildcards match it too.
    fs::create_symlink(folder_ / "QUORIN.SEC", callers_ / "link.txt");
  }
  void TearDown() override {
    // Undoes SetUp in reverse: first out of the callers' folder, then back to the old directory,
    // and the base fixture last.
    commands::leave_callers_folder();
    fs::current_path(old_cwd_);
    AsciiTest::TearDown();
  }

  const std::vector<uint8_t> secret_ = {'p', 'w', 'd', '!'};
  fs::path old_cwd_;
  fs::path callers_;
};

TEST_F(RemoteRefusalTest, NoCommandShowsSendsOrReceivesOverAProgramFile) {
  // The lines vary the way to a protected file: lower case, a symbolic link, a wildcard through
  // the parent, or second place after a permitted file, where the whole command is refused.
  // NEW.DIR does not exist, so its name alone has to be enough.
  for (const char* line : {"SHOW QUORIN.SEC", "show quorin.sec", "SHOW link.txt", "SX QUORIN.SEC", "SM ../*.SEC",
                           "ST A.TXT QUORIN.CNF", "SA CALLS.LOG N", "RX QUORIN.CNF", "RXC phone.dir", "RA CALLS.LOG",
                           "RX NEW.DIR", "SZ QUORIN.SEC", "SZ A.TXT QUORIN.CNF", "SY ../*.SEC", "SK QUORIN.CNF",
                           "RK QUORIN.CNF"}) {
    SCOPED_TRACE(line);
    // Each line must produce its own refusal; an earlier one left in the output would hide a
    // command that got through.
    fake_line.sent.clear();
    EXPECT_EQ(run(line), core::kStatusFailed);
    EXPECT_NE(sent().find(kDenied), std::string::npos) << sent();
    EXPECT_EQ(sent().find("pwd!"), std::string::npos);
    EXPECT_NE(screen_text().find("Access Denied!"), std::string::npos);
  }
  for (const char* name : {"QUORIN.SEC", "QUORIN.CNF", "CALLS.LOG", "PHONE.DIR"}) EXPECT_EQ(read(name), secret_);
  EXPECT_FALSE(fs::exists(callers_ / "NEW.DIR"));
  EXPECT_FALSE(fs::exists(callers_ / "QUORIN.CN$")) << "no receive under another name either";
}

TEST_F(RemoteRefusalTest, EveryNameResolvesInsideTheCallersFolder) {
  fs::create_directories(callers_ / "sub");
  fs::create_directories(folder_ / "outside");
  write("outside/NOTE.TXT", secret_);
  write("callers/sub/IN.TXT", {'i', 'n'});
  // A hard link has no target path to follow: by name it lies inside the folder, yet it is the
  // protected file itself. Resolving the path alone would let it pass.
  fs::create_hard_link(folder_ / "QUORIN.SEC", callers_ / "HARD.TXT");
  fs::create_symlink(folder_ / "outside", callers_ / "out");
  fs::create_symlink("sub/IN.TXT", callers_ / "inner.txt");
  // The target does not exist, but creating a file through such a link would create it outside the
  // folder, so it is refused all the same.
  fs::create_symlink(folder_ / "nothing-yet", callers_ / "dangling.txt");
  // Opening a pipe for reading can block until somebody writes to it, so only its kind rules it
  // out.
  mkfifo((callers_ / "PIPE.TXT").c_str(), 0600);
  write("callers/.netrc", secret_);
  // Names match without regard to case, and a backslash separates directories as a slash does.
  // NEW.TXT counts as reached although it does not exist, because a receive may create it.
  // "sub/../../x" enters a subfolder first and still climbs out.
  const struct {
    const char* name;
    bool reached;
  } cases[] = {
      {"A.TXT", true},           {"a.txt", true},         {"sub/IN.TXT", true},     {"sub\\in.txt", true},
      {"inner.txt", true},       {"NEW.TXT", true},       {"*.*", true},            {"sub/*.TXT", true},
      {"../QUORIN.SEC", false},  {"sub/../../x", false},  {"/etc/passwd", false},   {"\\etc\\passwd", false},
      {"C:A.TXT", false},        {".netrc", false},       {"sub/.profile", false},  {"CON", false},
      {"nul.txt", false},        {"COM1", false},         {"HARD.TXT", false},      {"link.txt", false},
      {"out/NOTE.TXT", false},   {"out", false},          {"dangling.txt", false},  {"PIPE.TXT", false},
      {"QUORIN.INI", false},     {"quorin.sec", false},   {"../*.*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::caller_may_reach(c.name), c.reached) << c.name;
  for (const char* line : {"SHOW HARD.TXT", "SX HARD.TXT", "SHOW ../outside/NOTE.TXT", "SHOW .netrc", "FILES ..",
                           "RXC .bash_profile", "RX ../PLANT.TXT", "SHOW out/NOTE.TXT"}) {
    SCOPED_TRACE(line);
    fake_line.sent.clear();
    EXPECT_EQ(run(line), core::kStatusFailed);
    EXPECT_NE(sent().find(kDenied), std::string::npos) << sent();
    EXPECT_EQ(sent().find("pwd!"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(callers_ / ".bash_profile"));
  EXPECT_FALSE(fs::exists(folder_ / "PLANT.TXT"));
}

TEST_F(RemoteRefusalTest, TheCallersFolderIsPrivateAndNeverTheHome) {
  EXPECT_EQ(fs::status(callers_).permissions() & fs::perms::all, fs::perms::owner_all);
  commands::leave_callers_folder();
  std::string why;
  // Home itself written in two ways, then the root and the parent, both of which contain home.
  for (const std::string& setting : {folder_.string(), std::string("."), std::string("/"), folder_.path().parent_path().string()}) {
    core::set_own_setting("remote.callers_folder", setting);
    EXPECT_FALSE(commands::callers_folder(why)) << setting;
  }
  core::set_own_setting("remote.callers_folder", "board/files");
  const auto folder = commands::callers_folder(why);
  ASSERT_TRUE(folder) << why;
  // canonical() throws for a path that does not exist, so this also shows that callers_folder()
  // has created board/files, and that a relative setting starts at home.
  EXPECT_EQ(*folder, fs::canonical(folder_ / "board/files").string());
}

TEST_F(RemoteRefusalTest, ABatchSkipsTheFilesTheCallerMayNotHaveAndSaysSo) {
  write("callers/B.TXT", {'b'});
  fs::create_hard_link(folder_ / "QUORIN.SEC", callers_ / "HARD.TXT");
  ReceiverPeer peer(fake_line, true, true);
  peer.open();
  EXPECT_EQ(run("SM *.*"), core::kStatusDone) << sent();
  EXPECT_NE(sent().find("HARD.TXT skipped: Access Denied!"), std::string::npos) << sent();
  EXPECT_NE(sent().find("LINK.TXT skipped: Access Denied!"), std::string::npos) << sent();
  // Four files match. The two links to QUORIN.SEC are skipped without failing the batch, and the
  // names are compared unsorted, so A has to go before B.
  EXPECT_EQ(peer.names, (std::vector<std::string>{"A       TXT", "B       TXT"}));
}

TEST_F(RemoteRefusalTest, AReceivePathInHomeIsHomeToo) {
  const fs::path elsewhere = folder_ / "work";
  fs::create_directories(elsewhere);
  fs::current_path(elsewhere);
  std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/", folder_.c_str());
  EXPECT_EQ(run("RX QUORIN.SEC"), core::kStatusFailed);
  EXPECT_NE(sent().find(kDenied), std::string::npos);
  EXPECT_EQ(run("SHOW QUORIN.SEC"), core::kStatusFailed) << "no such file in the current folder";
  EXPECT_EQ(sent().find("pwd!"), std::string::npos);
}

TEST_F(RemoteRefusalTest, ABatchNamingAProgramFileIsStoppedThere) {
  std::snprintf(core::config().receive_path, sizeof core::config().receive_path, "%s/", folder_.c_str());
  SenderPeer peer(fake_line, {PeerFile{"GOOD.TXT", pattern(10)}, PeerFile{"QUORIN.CNF", pattern(10)}}, true);
  // Fails even though GOOD.TXT was stored. A refusal decides the status of the batch, unlike an
  // unusable name such as CON.
  EXPECT_EQ(run("RM"), core::kStatusFailed);
  // The receive path points at home, yet the caller's file lands in callers/.
  EXPECT_EQ(read("callers/GOOD.TXT").size(), 128u);
  EXPECT_EQ(peer.cans, 2) << "the sender is told to stop";
  EXPECT_EQ(read("QUORIN.CNF"), secret_);
  EXPECT_NE(sent().find(kDenied), std::string::npos);
}

TEST_F(RemoteRefusalTest, AnUploadStopsWhenTheDiskIsDownToItsReserve) {
  {
    SenderPeer peer(fake_line, {PeerFile{"UP.TXT", pattern(300)}}, false);
    EXPECT_EQ(run("RX UP.TXT"), core::kStatusDone) << sent();
    EXPECT_EQ(read("callers/UP.TXT").size(), 384u) << "the built-in reserve leaves a working disk alone";
    // Unhooks the peer while it still exists, so that later traffic on the line cannot call into a
    // destroyed object.
    fake_line.responder = nullptr;
  }
  // A reserve as large as the disk: every disk is full.
  core::set_own_setting_int("remote.disk_reserve_percent", 100);
  core::set_own_setting_int("remote.disk_reserve_mb", int64_t{1} << 30);
  fake_line.sent.clear();
  {
    SenderPeer peer(fake_line, {PeerFile{"FULL.TXT", pattern(300)}}, false);
    EXPECT_EQ(run("RX FULL.TXT"), core::kStatusFailed);
    EXPECT_NE(sent().find("Write error"), std::string::npos) << sent();
    EXPECT_FALSE(fs::exists(callers_ / "FULL.TXT")) << "no partial file is left";
    fake_line.responder = nullptr;
  }
  fake_line.sent.clear();
  fake_line.arrive(std::vector<uint8_t>(3000, 'a'), 10);
  EXPECT_EQ(run("RA TEXT.TXT N"), core::kStatusFailed);
  EXPECT_NE(sent().find("can't write"), std::string::npos) << sent();
  // Of the 3000 characters at most 1025 are kept. Unlike RX, which deletes its partial file, RA
  // leaves the text it has, and file_size() would throw if the file were gone.
  EXPECT_LE(fs::file_size(callers_ / "TEXT.TXT"), 1025u) << "the text before is kept, no more";
}

TEST_F(RemoteRefusalTest, ALevelTwoCallerAndTheLocalUserMayShowThem) {
  EXPECT_EQ(run("SHOW A.TXT"), core::kStatusDone) << "other files stay open to a level 1 caller";
  // A level-2 caller is not put in the callers' folder.
  commands::leave_callers_folder();
  become_remote_caller(2);
  fake_line.sent.clear();
  EXPECT_EQ(run("SHOW QUORIN.SEC"), core::kStatusDone);
  EXPECT_NE(sent().find("pwd!"), std::string::npos) << sent();
  // A fresh state has no remote caller, which makes this the local user. It also forgets the
  // driver, so the fake line has to be put back before the next command.
  core::program_state() = core::ProgramState{};
  core::program_state().driver = &fake_line;
  // 0x1C0D is the BIOS key code for Enter, pressed at tick 100 while the command runs.
  type_at(100, 0x1C0D);
  EXPECT_EQ(run("SHOW QUORIN.SEC"), core::kStatusDone);
  EXPECT_EQ(screen_text().find("Access Denied!"), std::string::npos);
}

}  // namespace
}  // namespace quorin::transfer::test
