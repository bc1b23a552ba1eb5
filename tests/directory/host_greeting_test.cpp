// Calls to a host that greets the moment the modem has connected, as a telnet host does: what it
// sends after the CONNECT code is kept for the logon and the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/command_line.h"
#include "directory/dialer.h"
#include "directory/directory_file.h"
#include "logon_call_fixture.h"

namespace quorin::directory {
namespace {

constexpr int kEntry = 3;
constexpr uint8_t kCarrier = 0x80;
constexpr uint64_t kKeysAfterConnect = 400;  // ticks: long after the dial has ended

// A Hayes modem in numeric mode in front of the host: OK to each command; the dial connects with
// "1" CR, the host's greeting right behind it.
class HostGreetingTest : public LogonCallTest {
 protected:
  void SetUp() override {
    LogonCallTest::SetUp();
    line_().carrier = 0;
    serial::line_state().carrier_state = 0;
    screen::window_close(screen::dialog_state().dialog_window);
    ASSERT_EQ(create_directory("PHONE"), -1);
    ASSERT_EQ(open_directory("PHONE"), -1);
    DirectoryEntry& e = directory_state().entries[kEntry];
    std::strcpy(e.name, "UNIXBOX");
    std::strcpy(e.number, "555");
    e.settings.dial_type = 1;
    core::active_settings().redial = 0;
    core::active_settings().wait_cd_seconds = 30;

    const auto script = line_().responder;
    line_().responder = [this, script](test::FakeDriver& f, uint8_t byte) {
      script(f, byte);
      if (byte != '\r') {
        command_ += static_cast<char>(byte);
        return;
      }
      if (command_.starts_with("ATD")) {
        f.carrier_at(kCarrier, 3);
        remote_sends("1\r" + greeting, 4);
      } else if (command_.starts_with("AT")) {
        remote_sends("0\r", 2);
      }
      command_.clear();
    };
  }

  core::CommandStatus run(const char* line) {
    core::set_command(line);
    return commands::run_command_line();
  }
  // What has arrived or will arrive and nobody has read yet.
  std::string unread() const {
    std::string text;
    for (const auto& a : world_->line.arrivals) text += static_cast<char>(a.byte);
    return text;
  }

  std::string greeting = "\r\nlogin: ";
  std::string command_;
};

TEST_F(HostGreetingTest, DialLeavesTheGreetingForTheTerminal) {
  EXPECT_EQ(run("DIAL 555"), core::kStatusDone);
  EXPECT_EQ(unread(), greeting);
}

TEST_F(HostGreetingTest, CallPlaysTheLogonAgainstThePromptThatCameAtOnce) {
  LogonRecord& r = directory_state().logon;
  clear_logon();
  r.last_row = 0;
  std::strcpy(r.remote_message[0], "|gin: ");
  std::strcpy(r.local_response[0], "john^M");
  ASSERT_EQ(write_logon(kEntry), -1);
  remote_answers("john\r", "\r\n$ ");
  type_at("<esc>", 20000);  // ends the key wait of a failed logon, long after the time-out

  const uint64_t start = now_ticks();
  EXPECT_EQ(run("CALL UNIXBOX"), core::kStatusDone);
  EXPECT_TRUE(sent().ends_with("ATDT555\rjohn\r")) << sent();
  EXPECT_LT(now_ticks() - start, 200u) << "the prompt was there: no time-out";
  EXPECT_EQ(notice(), "");
}

TEST_F(HostGreetingTest, PhotoLogonRecordsThePromptThatCameAtOnce) {
  directory_state().entries[kEntry].photo_logon = kPhotoLogonOn;
  type_at("john<enter><altf>", kKeysAfterConnect);

  EXPECT_EQ(run("CALL UNIXBOX"), core::kStatusDone);
  ASSERT_EQ(read_logon(kEntry), -1);
  EXPECT_EQ(last_row(directory_state().logon), 0);
  EXPECT_STREQ(directory_state().logon.remote_message[0], "|gin: ");
  EXPECT_STREQ(directory_state().logon.local_response[0], "john^M");
}

}  // namespace
}  // namespace quorin::directory
