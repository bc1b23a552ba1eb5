// A remote caller below the highest level is kept from the program's own files by every command
// that shows, sends or receives a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/config_file.h"
#include "transfer/scripted_peers.h"
#include "transfer/ascii_fixture.h"

namespace quorin::transfer::test {
namespace {

constexpr const char* kDenied = "\r\nAccess Denied!\r\n";

// The test's folder is home and the current directory, as when QUORIN runs from its own folder.
class RemoteRefusalTest : public AsciiTest {
 protected:
  void SetUp() override {
    AsciiTest::SetUp();
    for (const char* name : {"QUORIN.SEC", "QUORIN.CNF", "CALLS.LOG", "PHONE.DIR"}) write(name, secret_);
    write("A.TXT", {'h', 'i', '\r', '\n'});
    fs::create_symlink(folder_ / "QUORIN.SEC", folder_ / "link.txt");
    core::config_file_state().home_directory = folder_.string() + "/";
    old_cwd_ = fs::current_path();
    fs::current_path(folder_);
    become_remote_caller(1);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    AsciiTest::TearDown();
  }

  const std::vector<uint8_t> secret_ = {'p', 'w', 'd', '!'};
  fs::path old_cwd_;
};

TEST_F(RemoteRefusalTest, NoCommandShowsSendsOrReceivesOverAProgramFile) {
  for (const char* line : {"SHOW QUORIN.SEC", "show quorin.sec", "SHOW link.txt", "SX QUORIN.SEC", "SM *.SEC",
                           "ST A.TXT QUORIN.CNF", "SA CALLS.LOG N", "RX QUORIN.CNF", "RXC phone.dir", "RA CALLS.LOG",
                           "RX NEW.DIR", "SZ QUORIN.SEC", "SZ A.TXT *.CNF", "SY *.SEC", "SK QUORIN.CNF",
                           "RK QUORIN.CNF"}) {
    SCOPED_TRACE(line);
    fake_line.sent.clear();
    EXPECT_EQ(run(line), core::kStatusFailed);
    EXPECT_NE(sent().find(kDenied), std::string::npos) << sent();
    EXPECT_EQ(sent().find("pwd!"), std::string::npos);
    EXPECT_NE(screen_text().find("Access Denied!"), std::string::npos);
  }
  for (const char* name : {"QUORIN.SEC", "QUORIN.CNF", "CALLS.LOG", "PHONE.DIR"}) EXPECT_EQ(read(name), secret_);
  EXPECT_FALSE(fs::exists(folder_ / "NEW.DIR"));
  EXPECT_FALSE(fs::exists(folder_ / "QUORIN.CN$")) << "no receive under another name either";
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
  EXPECT_EQ(run("RM"), core::kStatusFailed);
  EXPECT_EQ(read("GOOD.TXT").size(), 128u);
  EXPECT_EQ(peer.cans, 2) << "the sender is told to stop";
  EXPECT_EQ(read("QUORIN.CNF"), secret_);
  EXPECT_NE(sent().find(kDenied), std::string::npos);
}

TEST_F(RemoteRefusalTest, ALevelTwoCallerAndTheLocalUserMayShowThem) {
  EXPECT_EQ(run("SHOW A.TXT"), core::kStatusDone) << "other files stay open to a level 1 caller";
  become_remote_caller(2);
  fake_line.sent.clear();
  EXPECT_EQ(run("SHOW QUORIN.SEC"), core::kStatusDone);
  EXPECT_NE(sent().find("pwd!"), std::string::npos) << sent();
  core::program_state() = core::ProgramState{};
  core::program_state().driver = &fake_line;
  type_at(100, 0x1C0D);
  EXPECT_EQ(run("SHOW QUORIN.SEC"), core::kStatusDone);
  EXPECT_EQ(screen_text().find("Access Denied!"), std::string::npos);
}

}  // namespace
}  // namespace quorin::transfer::test
