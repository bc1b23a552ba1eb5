#include "directory/auto_logon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory_file.h"
#include "logon_call_fixture.h"
#include "support/param_names.h"

namespace quorin::directory {
namespace {

using Rows = std::vector<std::pair<const char*, const char*>>;

constexpr uint64_t kKeyLater = 5000;  // ticks: long after any wait has ended

class AutoLogonTest : public LogonCallTest {
 protected:
  void load(const Rows& rows) {
    LogonRecord& r = directory_state().logon;
    r = LogonRecord{};
    r.last_row = static_cast<uint16_t>(static_cast<int16_t>(rows.size()) - 1);
    for (size_t k = 0; k < rows.size(); ++k) {
      std::strcpy(r.remote_message[k], rows[k].first);
      std::strcpy(r.local_response[k], rows[k].second);
    }
  }
  // Ticks a wait_for_text took, and its result.
  std::pair<int, uint64_t> timed_wait(const char* text) {
    const uint64_t start = now_ticks();
    const int r = wait_for_text(text);
    return {r, now_ticks() - start};
  }
};

struct Reply {
  const char* after;
  const char* reply;
};

struct ScriptedRemoteRow {
  const char* name;
  Rows rows;
  const char* first;  // what the remote system sends at once
  std::vector<Reply> replies;
  const char* sent;
  int result;
  const char* notice;
};

using test::PrintTo;

const ScriptedRemoteRow kScriptedRemoteRows[] = {
    {"bar_rows_in_turn", {{"|name:", "john^M"}, {"|word:", "s3cr^M"}}, "\r\nYour name: ",
     {{"john\r", "john\r\nPassword: "}}, "john\rs3cr\r", 2, ""},
    {"small_letters_match", {{"|OK", "go^M"}}, "modem ok", {}, "go\r", 2, ""},
    {"quiet_line_match", {{"OK", "x"}}, "OK\r\n", {}, "x", 2, ""},
    {"prompt_inside_text", {{"|>", "y"}}, "a > b >", {}, "y", 2, ""},
    {"line_feeds_are_not_kept", {{"|a^Mb", "z"}}, "a\r\nb", {}, "z", 2, ""},
    {"empty_row_does_nothing", {{"", ""}, {"|A", "b"}}, "A", {}, "b", 2, ""},
    {"empty_text_is_not_awaited", {{"", "hello^M"}}, "", {}, "hello\r", 2, ""},
    {"only_a_bar_is_not_awaited", {{"|", "at once"}}, "", {}, "at once", 2, ""},
    {"nothing_but_crs_added", {{"|Go", "^[[A^M"}}, "Go", {}, "\x1b[A\r", 2, ""},
    {"missing_text", {{"|^Mgin:", "john^M"}}, "", {}, "", 8,
     "FAILED TO RECEIVE STRING:\"^Mgin:\" (Type any key to continue)"},
    {"missing_later_text", {{"|a", "b"}, {"READY", "c"}}, "a", {{"b", "not it"}}, "b", 8,
     "FAILED TO RECEIVE STRING:\"READY\" (Type any key to continue)"},
    {"partial_text_is_not_enough", {{"|word:", "pw"}}, "Passwor", {}, "", 8,
     "FAILED TO RECEIVE STRING:\"word:\" (Type any key to continue)"},
};

class ScriptedRemotes : public AutoLogonTest, public ::testing::WithParamInterface<ScriptedRemoteRow> {};

TEST_P(ScriptedRemotes, PlaysTheRowsAgainstAScriptedRemoteSystem) {
  const ScriptedRemoteRow& c = GetParam();
  load(c.rows);
  remote_sends(c.first);
  for (const Reply& r : c.replies) remote_answers(r.after, r.reply);
  // ALT-X reaches the exit hook of the key reader: a look at the screen while a key is awaited.
  std::string shown;
  core::hooks().exit_program = [&] { shown = notice(); };
  type_at("<altx>k", kKeyLater);

  EXPECT_EQ(run_automatic_logon(), c.result);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(shown, c.notice);
  EXPECT_EQ(notice(), "") << "closed after the key";
  EXPECT_EQ(speaker_().bells(), c.result == 2 ? 0 : kFailureTuneBells);
  EXPECT_EQ(keyboard_().scripted(), c.result == 2 ? 2u : 0u) << "a key is awaited only after a failure";
}

INSTANTIATE_TEST_SUITE_P(AutoLogonTest, ScriptedRemotes, ::testing::ValuesIn(kScriptedRemoteRows), test::RowName());

struct MatchTimeRow {
  const char* name;
  const char* text;
  uint64_t earliest, latest;  // ticks from the start to the response
};

// "OK" ends at tick +2; more text follows for two ticks.
const MatchTimeRow kMatchTimeRows[] = {
    {"a bar: right after the K", "|OK", 0, 2 + 2},
    // The last character came at +4; then 4 quiet units (9 ticks) and the next tick.
    {"no bar: four quiet units after the last character", "OK", 4 + 9, 4 + 9 + 2},
};

class MatchTimes : public AutoLogonTest, public ::testing::WithParamInterface<MatchTimeRow> {};

TEST_P(MatchTimes, ABarMatchesAtOnceAndATextWithoutOneAfterFourQuietUnits) {
  const MatchTimeRow& c = GetParam();
  load({{c.text, "a"}});
  remote_sends("OK\r\n", 1);
  const uint64_t start = now_ticks();
  ASSERT_EQ(run_automatic_logon(), 2);
  ASSERT_EQ(sent_at_.size(), 1u);
  EXPECT_GE(sent_at_[0] - start, c.earliest);
  EXPECT_LE(sent_at_[0] - start, c.latest);
}

INSTANTIATE_TEST_SUITE_P(AutoLogonTest, MatchTimes, ::testing::ValuesIn(kMatchTimeRows), test::RowName());

TEST_F(AutoLogonTest, WaitForTextGivesUpAfterItsLimits) {
  // 450 units for the first character, 150 after each: 2n + 1 ticks.
  auto [r, took] = timed_wait("|hello");
  EXPECT_EQ(r, 4);
  EXPECT_EQ(took, 901u);

  remote_sends("he", 100);  // last character at +101
  std::tie(r, took) = timed_wait("|hello");
  EXPECT_EQ(r, 4);
  EXPECT_EQ(took, 101u + 301u);

  // Characters just inside the further limit keep the wait going one by one, and the first may
  // come late within its own limit.
  line_().arrive({'h'}, 890);
  for (uint64_t t = 890 + 290, i = 1; i < 5; ++i, t += 290) line_().arrive({static_cast<uint8_t>("hello"[i])}, t);
  std::tie(r, took) = timed_wait("|HELLO");
  EXPECT_EQ(r, 2);
  EXPECT_EQ(took, 890u + 4 * 290u);
}

TEST_F(AutoLogonTest, TildesPauseTenUnitsEachAndAreNotSent) {
  load({{"", "a~~b~c"}});
  const uint64_t start = now_ticks();
  ASSERT_EQ(run_automatic_logon(), 2);
  EXPECT_EQ(sent(), "abc");
  ASSERT_EQ(sent_at_.size(), 3u);
  EXPECT_LE(sent_at_[0] - start, 2u);
  // A pause of 10 units is 21 ticks, then the next tick paces the character.
  EXPECT_EQ(sent_at_[1] - sent_at_[0], 2 * 21u + 1);
  EXPECT_EQ(sent_at_[2] - sent_at_[1], 21u + 1);
}

struct EscCancelRow {
  const char* name;
  Rows rows;
  uint64_t esc_at;
  const char* sent;
};

const EscCancelRow kEscCancelRows[] = {
    {"while_waiting", {{"|never", "x"}}, 50, ""},
    // Typed during the pauses: the character after them is not sent.
    {"while_sending", {{"", "a~~~b"}}, 10, "a"},
};

class EscCancels : public AutoLogonTest, public ::testing::WithParamInterface<EscCancelRow> {};

TEST_P(EscCancels, EscCancelsAWaitOrAResponse) {
  const EscCancelRow& c = GetParam();
  load(c.rows);
  std::string shown;
  core::hooks().exit_program = [&] { shown = notice(); };
  type_at("<esc>", c.esc_at);
  type_at("<altx>k", kKeyLater);
  EXPECT_EQ(run_automatic_logon(), 8);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(shown, "AUTOMATIC LOGON CANCELED   (Type any key to continue)");
  EXPECT_EQ(speaker_().bells(), kFailureTuneBells);
  EXPECT_EQ(keyboard_().scripted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AutoLogonTest, EscCancels, ::testing::ValuesIn(kEscCancelRows), test::RowName());

class LocalEchoes : public AutoLogonTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(LocalEchoes, ResponsesShowOnlyInTheDialogWindowAndOnlyWithLocalEcho) {
  const uint16_t echo = GetParam();
  core::active_settings().local_echo = echo;
  load({{"|word:", "Sw0rdfish^M"}});
  remote_sends("Password:");
  ASSERT_EQ(run_automatic_logon(), 2);
  EXPECT_EQ(sent(), "Sw0rdfish\r");
  EXPECT_NE(dialog_text().find("Password:"), std::string::npos) << "what arrives is shown";
  const size_t at = screen_text().find("Sw0rdfish");
  if (echo == 0) {
    EXPECT_EQ(at, std::string::npos);
  } else {
    EXPECT_NE(dialog_text().find("Sw0rdfish"), std::string::npos);
    const int row = static_cast<int>(at / 81);
    EXPECT_TRUE(row >= 3 && row <= 19) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(AutoLogonTest, LocalEchoes, ::testing::Values(0, 1),
                         [](const auto& row) { return std::string(row.param ? "echo_on" : "echo_off"); });

TEST_F(AutoLogonTest, ACorruptRecordNeverLeadsOutsideItsRows) {
  // A row count beyond the table plays nothing.
  LogonRecord& r = directory_state().logon;
  std::memset(r.remote_message, 'A', sizeof r.remote_message);
  std::memset(r.local_response, 'A', sizeof r.local_response);
  r.last_row = 40;
  EXPECT_EQ(run_automatic_logon(), 2);
  EXPECT_EQ(sent(), "");

  // Texts without their NUL end at their fields.
  std::memset(r.remote_message, 'B', sizeof r.remote_message);
  std::memset(r.local_response, 'B', sizeof r.local_response);
  r.last_row = 0;
  r.remote_message[0][0] = '|';
  remote_sends("BBBBBB");
  EXPECT_EQ(run_automatic_logon(), 2);
  EXPECT_EQ(sent(), std::string(25, 'B'));
}

TEST_F(AutoLogonTest, AHangUpEndsTheWaitAtOnce) {
  load({{"|gin:", "john^M"}});
  // The carrier drops as a last character comes in (the fake line wakes the program for that).
  line_().carrier_at(0, 30);
  remote_sends("x", 30);
  // The first key answers the notice if it came at once; a wait of the full limit would have
  // dropped it and taken the second.
  type_at("k", 200);
  type_at("k", kKeyLater);
  EXPECT_EQ(run_automatic_logon(), 8);
  EXPECT_EQ(sent().find("john"), std::string::npos);
  EXPECT_EQ(speaker_().bells(), kFailureTuneBells);
  EXPECT_LT(now_ticks(), 1000 + 901u);
}

}  // namespace
}  // namespace quorin::directory
