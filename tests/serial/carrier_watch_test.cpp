#include "serial/carrier_watch.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config_file.h"
#include "line_fixture.h"
#include "serial/call_log.h"
#include "support/local_moment.h"
#include "support/temp_folder.h"

namespace quorin::serial {
namespace {

namespace fs = std::filesystem;

class CarrierWatchTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    home_ = quorin::test::TempFolder("quorin-calls");
    core::config_file_state().home_directory = home_.string() + "/";
    core::hooks().draw_status_line = [&] { ++status_draws_; };
  }
  void TearDown() override {
    LineTest::TearDown();
  }

  // A call as the dialer makes it: name and number filled (when given), carrier up, carrier down.
  void call(const char* name, const char* number, driver::CallLength length) {
    CallLogRecord& r = line_state().call_record;
    if (name != nullptr) std::strcpy(r.name, name);
    if (number != nullptr) std::strcpy(r.number, number);
    fake_.carrier = 0x80;
    EXPECT_EQ(carrier_watch(), 0x80);
    fake_.call_length = length;
    fake_.carrier = 0;
    EXPECT_EQ(carrier_watch(), 0);
  }
  std::vector<uint8_t> log_bytes() const {
    std::ifstream in(home_ / "CALLS.LOG", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<CallLogRecord> records() const {
    const std::vector<uint8_t> b = log_bytes();
    std::vector<CallLogRecord> out(b.size() / sizeof(CallLogRecord));
    if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(CallLogRecord));
    EXPECT_EQ(b.size() % sizeof(CallLogRecord), 0u);
    return out;
  }

  quorin::test::TempFolder home_;
  int status_draws_ = 0;
};

TEST_F(CarrierWatchTest, LogsEachFinishedCallOfASecondOrMore) {
  call("MCI MAIL", "T5551234", {1, 2, 3});
  call(nullptr, nullptr, {0, 0, 0});  // under a second: the driver's clock shows nothing
  call("BIX", "T5559876", {0, 0, 5});
  call(nullptr, nullptr, {0, 10, 0});  // dialled by hand in the terminal

  struct Expected {
    const char* name;
    const char* number;
    driver::CallLength length;
  } expected[] = {
      {"MCI MAIL", "T5551234", {1, 2, 3}},
      {"BIX", "T5559876", {0, 0, 5}},
      {"", "", {0, 10, 0}},
  };
  const std::vector<CallLogRecord> logged = records();
  ASSERT_EQ(logged.size(), std::size(expected));
  for (size_t i = 0; i < logged.size(); ++i) {
    const CallLogRecord& r = logged[i];
    EXPECT_STREQ(r.name, expected[i].name) << i;
    EXPECT_STREQ(r.number, expected[i].number) << i;
    EXPECT_EQ((driver::CallLength{r.length_hours, r.length_minutes, r.length_seconds}), expected[i].length) << i;
  }
  // Emptying a name touches only its first byte: the older text stays behind it.
  EXPECT_EQ(logged[2].name[1], 'I');
  EXPECT_EQ(std::string(logged[2].number + 1), "5559876");
}

TEST_F(CarrierWatchTest, RecordHoldsTheStartAndLengthAtTheirOffsets) {
  call("CIS", "T5551234", {1, 2, 3});
  const std::vector<uint8_t> b = log_bytes();
  ASSERT_EQ(b.size(), 92u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "CIS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 21)), "T5551234");
  const std::vector<uint8_t> stamp(b.begin() + 81, b.end());
  // 14:15:16, March 13th, a Friday, 1987 (0x07C3), then 1 h 2 min 3 s.
  EXPECT_EQ(stamp, (std::vector<uint8_t>{14, 15, 16, 3, 13, 5, 0xC3, 0x07, 1, 2, 3}));
  // After logging the record in memory starts empty again.
  EXPECT_EQ(line_state().call_record.name[0], '\0');
  EXPECT_EQ(line_state().call_record.number[0], '\0');
}

// The program ends in the middle of a call: the call so far is logged, timed by the driver's
// clock, or from the start stamp when the driver has gone and its clock answers nothing.
TEST_F(CarrierWatchTest, ACallInProgressIsLoggedWhenTheProgramEnds) {
  EXPECT_FALSE(log_call_in_progress());  // off line: nothing
  EXPECT_TRUE(log_bytes().empty());

  std::strcpy(line_state().call_record.name, "BIX");
  fake_.carrier = 0x80;
  carrier_watch();
  fake_.call_length = {0, 3, 4};
  EXPECT_TRUE(log_call_in_progress());

  fake_.carrier = 0;
  carrier_watch();
  fake_.carrier = 0x80;
  carrier_watch();
  const time_t later = test::local_moment(1987, 3, 13, 15, 16, 21);  // 1 h 1 min 5 s after the call began
  platform::set_wall_clock_source([later] { return timespec{later, 0}; });
  EXPECT_TRUE(log_call_in_progress());
  EXPECT_EQ(line_state().carrier_state, 0);

  const std::vector<CallLogRecord> logged = records();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_STREQ(logged[0].name, "BIX");
  EXPECT_EQ((driver::CallLength{logged[0].length_hours, logged[0].length_minutes, logged[0].length_seconds}),
            (driver::CallLength{0, 3, 4}));
  EXPECT_EQ((driver::CallLength{logged[1].length_hours, logged[1].length_minutes, logged[1].length_seconds}),
            (driver::CallLength{1, 1, 5}));
}

TEST_F(CarrierWatchTest, ChangesStartAndStopTheCallClockAndSetTheModemUpWhenOffLine) {
  EXPECT_EQ(carrier_watch(), 0);  // no change: nothing happens
  EXPECT_EQ(status_draws_, 0);
  EXPECT_TRUE(fake_.call_clock_calls.empty());

  // A carrier already up when the program starts counts as a new call; the modem is left alone.
  fake_.carrier = 0x80;
  EXPECT_EQ(carrier_watch(), 0x80);
  EXPECT_EQ(line_state().carrier_state, 0x80);
  EXPECT_EQ(fake_.call_clock_calls, (std::vector<uint8_t>{driver::kCallStart}));
  EXPECT_EQ(line_state().call_record.hour, 14);
  EXPECT_EQ(status_draws_, 1);
  EXPECT_TRUE(fake_.sent.empty());
  EXPECT_FALSE(line_state().modem_reinitialised);

  fake_.carrier = 0;
  EXPECT_EQ(carrier_watch(), 0);
  EXPECT_EQ(fake_.call_clock_calls, (std::vector<uint8_t>{driver::kCallStart, driver::kCallEnd}));
  EXPECT_TRUE(line_state().modem_reinitialised);
  EXPECT_EQ(sent(), "\rATS0=0E1V1Q0X1\r");
  EXPECT_TRUE(records().empty());  // the call clock showed no length
}

TEST_F(CarrierWatchTest, UnwritableLogIsReportedOnceAndTheWatchGoesOn) {
  core::config_file_state().home_directory = (home_ / "missing").string() + "/";
  std::vector<std::string> shown;
  int nested_results = 0;
  // The message waits in the key reader, which runs the watch again.
  core::hooks().show_cant_open = [&](const char* what) {
    shown.emplace_back(what);
    const int reads = fake_.carrier_reads;
    nested_results += carrier_watch();
    EXPECT_EQ(fake_.carrier_reads, reads);  // the nested call returned at once
  };
  call("GENIE", "T5550000", {0, 3, 0});
  EXPECT_EQ(shown, (std::vector<std::string>{"Call Log File"}));
  EXPECT_EQ(nested_results, 0x80);  // the state as it stood
  EXPECT_STREQ(line_state().call_record.name, "GENIE");
  EXPECT_STREQ(line_state().call_record.number, "T5550000");
  EXPECT_EQ(line_state().carrier_state, 0);
  EXPECT_TRUE(line_state().modem_reinitialised);
  EXPECT_FALSE(line_state().watch_running);
  EXPECT_EQ(carrier_watch(), 0);  // and the watch works again afterwards
}

TEST_F(CarrierWatchTest, AFailedWriteIsReportedAndLeavesTheEarlierRecordsWhole) {
  struct Case {
    const char* name;
    bool earlier_call;  // one call already logged
    rlim_t file_limit;  // bytes a file may grow to, standing in for a full disk; 0 for none
    bool log_is_a_folder;
  } cases[] = {
      {"disk full in the middle of the record", true, 92 + 50, false},
      {"disk full before the first record", false, 1, false},
      {"CALLS.LOG is a folder", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "CALLS.LOG");
    if (c.earlier_call) call("BIX", "T5559876", {0, 0, 5});
    if (c.log_is_a_folder) fs::create_directory(home_ / "CALLS.LOG");
    const std::vector<uint8_t> before = c.log_is_a_folder ? std::vector<uint8_t>{} : log_bytes();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      if (c.file_limit != 0) {
        const rlimit limit{c.file_limit, c.file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<std::string> shown;
      core::hooks().show_cant_open = [&](const char* what) { shown.emplace_back(what); };
      call("GENIE", "T5550000", {0, 3, 0});
      const bool ok = shown == std::vector<std::string>{"Call Log File"} &&
                      std::strcmp(line_state().call_record.name, "GENIE") == 0;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reported, and the record kept for the next try";
    if (c.log_is_a_folder) {
      EXPECT_TRUE(fs::is_directory(home_ / "CALLS.LOG"));
    } else {
      EXPECT_EQ(log_bytes(), before);
      EXPECT_EQ(fs::exists(home_ / "CALLS.LOG"), c.earlier_call) << "no empty log is left";
    }
  }
}

}  // namespace
}  // namespace quorin::serial
