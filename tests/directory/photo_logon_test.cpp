/*
 * Checks how a conversation with a remote system is recorded and turned into the prompt and
 * response rows of a logon record. The first tests feed characters straight into a LogonRecorder
 * and compare the rows that recording_to_logon() makes. The PhotoLogonTest ones run the whole of
 * run_photo_logon() against a scripted remote system and timed keys, then look at the screen and
 * at the bytes of PHONE.LGN and PHONE.DIR. A finished recording must also work when played back by
 * run_automatic_logon(), while a cancelled, broken or empty one must leave both files as they
 * were.
 */
#include "directory/photo_logon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "directory/auto_logon.h"
#include "directory/directory_file.h"
#include "logon_call_fixture.h"
#include "support/param_names.h"

namespace quorin::directory {
namespace {

// One stretch of a conversation: what arrived (R), what the user typed (S), or what the user
// typed with the remote system echoing each character at once (E).
struct Part {
  char who;
  std::string text;
};
using Conversation = std::vector<Part>;
using Rows = std::vector<std::pair<std::string, std::string>>;

void feed(LogonRecorder& recorder, const Conversation& conversation) {
  for (const Part& p : conversation) {
    for (const char c : p.text) {
      const auto ch = static_cast<uint8_t>(c);
      // For an E part the character is recorded as sent before it is recorded as received, since
      // an echo can only be recognised after the key it answers.
      if (p.who != 'R') recorder.record_char(ch, Direction::kSent);
      if (p.who != 'S') recorder.record_char(ch, Direction::kReceived);
    }
  }
}

Rows rows_of(const LogonRecord& r) {
  Rows rows;
  // last_row() is an index, below 0 for a record without rows, in which case the loop does not run
  // and the result is empty.
  for (int k = 0; k <= last_row(r); ++k) rows.emplace_back(r.remote_message[k], r.local_response[k]);
  return rows;
}

TEST(PhotoLogonRecordingTest, ConversationsBecomeRows) {
  const std::string letters30 = "abcdefghijklmnopqrstuvwxyzABCD";
  struct Case {
    const char* name;
    Conversation conversation;
    Rows rows;
    bool fitted;
  };
  // A prompt is '|' and the last five characters received, cut further to six columns: "ok\r\r\r"
  // is five characters but eight columns, so only "^M^M^M" stays. An echo is dropped in either
  // case of letter, if it is one of the next two characters received. Keys typed before anything
  // arrived get a '~' each after a leading one, so a 25-column field holds 1 + 12 * 2, twelve
  // keys. Longer answers go on in rows with an empty prompt, and a "^C" pair is never split: after
  // 24 columns it moves down whole.
  const Case cases[] = {
      {"login_password_dollar",
       {{'R', "\r\nlogin: "}, {'E', "john\r"}, {'R', "\nPassword: "}, {'S', "Tr0ub4dor\r"}, {'R', "\r\n$ "}},
       {{"|gin: ", "john^M"}, {"|ord: ", "Tr0ub4dor^M"}},
       true},
      {"echo_in_other_case_and_late",
       {{'R', "Name: "}, {'S', "john\r"}, {'R', "JOHN\r\nOK? "}, {'S', "y"}, {'R', "\ry"}, {'S', "\r"}},
       {{"|ame: ", "john^M"}, {"|OK? ", "y"}, {"|^M", "^M"}},
       true},
      {"echo_must_be_one_of_the_next_two",
       {{'R', "? "}, {'S', "y\r"}, {'R', "1 y"}, {'S', "n"}},
       {{"|? ", "y^M"}, {"|1 y", "n"}},
       true},
      {"two_enters_before_anything",
       {{'S', "\r\r"}, {'R', "Welcome\r\nname? "}},
       {{"", "~~^M~^M"}},
       true},
      {"keys_before_anything_bounded_by_the_field",
       {{'S', "abcdefghijklmnop"}, {'R', "> "}},
       {{"", "~~a~b~c~d~e~f~g~h~i~j~k~l"}},
       false},
      {"thirty_character_word",
       {{'R', "Name? "}, {'S', letters30 + "\r"}},
       {{"|ame? ", letters30.substr(0, 25)}, {"", letters30.substr(25) + "^M"}},
       true},
      {"thirty_character_line",
       {{'R', "Say? "}, {'S', "the quick brown fox jumps over\r"}},
       {{"|Say? ", "the quick brown fox jumps"}, {"", " over^M"}},
       true},
      {"caret_stays_with_its_letter",
       {{'R', ">"}, {'S', std::string(24, 'x') + "\x03"}},
       {{"|>", std::string(24, 'x')}, {"", "^C"}},
       true},
      {"received_tail_is_five_characters_six_wide",
       {{'R', "Hello, World"}, {'S', "a\r"}, {'R', "\r\nok\r\r\r"}, {'S', "b\r"}, {'R', "\r\nx\ry\r"}, {'S', "c\r"}},
       {{"|World", "a^M"}, {"|^M^M^M", "b^M"}, {"|x^My^M", "c^M"}},
       true},
      {"line_noise_is_dropped",
       {{'R', "log\x01in\x7f:"}, {'S', "u"}},
       {{"|gin\x7f:", "u"}},
       true},
      {"only_received", {{'R', "hello there"}}, {}, true},
      {"overlong_token_keeps_99",
       {{'R', ":"}, {'S', std::string(120, 'q')}},
       {{"|:", std::string(25, 'q')}, {"", std::string(25, 'q')}, {"", std::string(25, 'q')}, {"", std::string(24, 'q')}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogonRecorder recorder;
    feed(recorder, c.conversation);
    LogonRecord record{};
    // False means that the rows could not hold the recording. Cutting a 120-character word to 99
    // does not count: it makes rows of 25, 25, 25 and 24 and still returns true.
    EXPECT_EQ(recording_to_logon(recorder, record), c.fitted);
    EXPECT_EQ(rows_of(record), c.rows);
    const int next = last_row(record) + 1;
    // The row after the last must be empty, so that it ends the logon; a record with all its rows
    // in use has no such row to look at.
    if (next < static_cast<int>(kLogonRows)) {
      EXPECT_STREQ(record.remote_message[next], "");
      EXPECT_STREQ(record.local_response[next], "");
    }
  }
}

TEST(PhotoLogonRecordingTest, TenRowsAtMost) {
  Conversation answered;
  for (int i = 0; i < 10; ++i) {
    answered.push_back({'R', "Q" + std::to_string(i) + "? "});
    answered.push_back({'S', "a" + std::to_string(i) + "\r"});
  }
  // A prompt without an answer needs no row, so this one still fits after ten; only the answer
  // added to `longer` is lost.
  Conversation more = answered;
  more.push_back({'R', "Q10? "});
  Conversation longer = more;
  longer.push_back({'S', "lost\r"});
  struct Case {
    const char* name;
    Conversation conversation;
    bool fitted;
  };
  const Case cases[] = {
      {"ten_answered_prompts", answered, true},
      {"and_a_last_prompt_nobody_answered", more, true},
      {"and_an_eleventh_answer", longer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogonRecorder recorder;
    feed(recorder, c.conversation);
    LogonRecord record{};
    EXPECT_EQ(recording_to_logon(recorder, record), c.fitted);
    ASSERT_EQ(last_row(record), 9);
    EXPECT_STREQ(record.remote_message[9], "|Q9? ");
    EXPECT_STREQ(record.local_response[9], "a9^M");
  }

  // A long answer that runs past the tenth row.
  LogonRecorder recorder;
  // Three words of 99 and two spaces make 299 characters, more than the 10 * 25 that the record
  // can hold, so the last row is full too.
  feed(recorder, {{'R', ":"}, {'S', std::string(99, 'w') + " " + std::string(99, 'w') + " " + std::string(99, 'w')}});
  LogonRecord record{};
  EXPECT_FALSE(recording_to_logon(recorder, record));
  EXPECT_EQ(last_row(record), 9);
  EXPECT_EQ(std::strlen(record.local_response[9]), 25u);
}

class PhotoLogonTest : public LogonCallTest {
 protected:
  static constexpr int kEntry = 3;
  // Records are 342 bytes each, in entry order, so that of entry 3 starts at 1026.
  static constexpr long kRecordAt = kEntry * 342;

  void SetUp() override {
    LogonCallTest::SetUp();
    ASSERT_EQ(create_directory("PHONE"), -1);
    ASSERT_EQ(open_directory("PHONE"), -1);
    DirectoryEntry& e = directory_state().entries[kEntry];
    std::strcpy(e.name, "UNIXBOX");
    e.photo_logon = kPhotoLogonOn;
    // Saved before the files are read below, so that the copies already hold the entry with its
    // photo logon on, and a later difference can only come from the call.
    ASSERT_EQ(save_directory(), -1);
    lgn_before_ = file("PHONE.LGN");
    dir_before_ = file("PHONE.DIR");
  }
  std::vector<uint8_t> file(const std::string& name) const {
    std::ifstream in(home_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The remote system of a Unix box: echoes the login name, not the password.
  void unix_box() {
    remote_sends("\r\nlogin: ", 2);
    std::string typed;
    for (const char c : std::string("john\r")) {
      typed += c;
      // The script gets a step for "j", "jo", "joh", "john" and "john\r". The first four return
      // the letter just typed, the last the password prompt; nothing answers the password until
      // its Enter.
      remote_answers(typed, c == '\r' ? "\r\nPassword: " : std::string(1, c), 1);
    }
    remote_answers("secret\r", "\r\n$ ", 2);
  }
  // Whatever the screen shows when ALT-X is pressed.
  std::string notice_at_alt_x() const { return notice_seen_; }
  void watch_notice() {
    // This hook returns instead of ending the program, so ALT-X serves as a camera: the screen is
    // noted and the keys queued after it are still handled.
    core::hooks().exit_program = [this] {
      notice_seen_ = notice();
      row_above_seen_ = trimmed(vm_().text_at(23, 0, 80));
    };
  }

  std::vector<uint8_t> lgn_before_, dir_before_;
  std::string notice_seen_;
  std::string row_above_seen_;
};

// The next call to the same box, in a world of its own: a fresh directory, with the recorded record
// and flags put back as the files had them.
class NextCall : public PhotoLogonTest {
 public:
  // The object is made inside a running test, so the framework does not call SetUp() and
  // TearDown() for it. They replace and then reset the global state the outer test was using, so
  // make this the last thing a test does.
  NextCall() { SetUp(); }
  ~NextCall() override { TearDown(); }

  void plays(const DirectoryEntry& entry, const LogonRecord& stored) {
    directory_state().entries[kEntry] = entry;
    directory_state().logon = stored;
    // write_logon() stores the record held in directory_state(), which must be set first. Reading
    // it back makes the logon play what the file holds.
    ASSERT_EQ(write_logon(kEntry), -1);
    ASSERT_EQ(read_logon(kEntry), -1);
    unix_box();
    EXPECT_EQ(run_automatic_logon(), 2);
    EXPECT_EQ(sent(), "john\rsecret\r");
  }

 private:
  // Needed only because ::testing::Test is abstract; this class is never run as a test.
  void TestBody() override {}
};

TEST_F(PhotoLogonTest, AltFStoresTheRecordingAndTheNextCallPlaysItBack) {
  unix_box();
  watch_notice();
  // The login prompt is nine characters from tick 2, so it is complete before tick 20. The
  // password prompt takes twelve more after the Enter at 24 and is there before the keys at 40.
  type_at("john<enter><f1>", 20);
  type_at("<altx>secret<enter>", 40);
  type_at("<altf>", 80);
  EXPECT_EQ(run_photo_logon(kEntry), 2);

  EXPECT_EQ(sent(), "john\rsecret\r") << "a function key sends nothing";
  // Two characters too long for the line, the notice takes the row above it and shows it all.
  EXPECT_EQ(row_above_seen_, " PHOTO-LOGON IN PROGRESS...                   (ALT-F TO FINISH,  ALT-A TO");
  EXPECT_EQ(notice_at_alt_x(), "CANCEL)");
  EXPECT_EQ(notice(), "") << "closed";
  EXPECT_NE(dialog_text().find("login: john"), std::string::npos);
  EXPECT_EQ(speaker_().bells(), 0u);

  // The .LGN record and the entry's flags as the files hold them.
  const std::vector<uint8_t> lgn = file("PHONE.LGN");
  ASSERT_EQ(lgn.size(), 20u * 342);
  LogonRecord stored;
  std::memcpy(&stored, lgn.data() + kRecordAt, sizeof stored);
  EXPECT_EQ(rows_of(stored), (Rows{{"|gin: ", "john^M"}, {"|ord: ", "secret^M"}}));
  EXPECT_STREQ(stored.remote_message[2], "");
  EXPECT_TRUE(std::equal(lgn.begin(), lgn.begin() + kRecordAt, lgn_before_.begin())) << "other records untouched";
  struct stat st{};
  ASSERT_EQ(stat((home_ / "PHONE.LGN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::vector<uint8_t> dir = file("PHONE.DIR");
  DirectoryEntry entry;
  // Directory entries are 104 bytes each, so this one starts at 312. Its two flags must have
  // changed places: photo logon off and logon present, which makes the next call play instead of
  // record.
  std::memcpy(&entry, dir.data() + kEntry * 104, sizeof entry);
  EXPECT_EQ(entry.photo_logon, 0);
  EXPECT_EQ(entry.has_logon, 0xFFFF);

  NextCall().plays(entry, stored);
}

struct UnfinishedRecordingRow {
  const char* name;
  const char* prompt;
  const char* keys;
  bool hang_up;
  // Read through ALT-X, so it stays empty in rows whose keys have none.
  const char* notice;  // shown while the program waits for a key
  uint64_t bells;
};

using test::PrintTo;

const UnfinishedRecordingRow kUnfinishedRecordingRows[] = {
    {"alt_a_cancels", "login: ", "john<enter><alta>", false, "", kFailureTuneBells},
    {"carrier_lost", "login: ", "john<enter>", true, "", kFailureTuneBells},
    {"alt_f_with_nothing_recorded", "", "<altf><altx>k", false,
     "NOTHING ENTERED TO PHOTO-LOGON!   TYPE ANY KEY TO CONTINUE.", 0},
};

class UnfinishedRecordings : public PhotoLogonTest, public ::testing::WithParamInterface<UnfinishedRecordingRow> {};

TEST_P(UnfinishedRecordings, NothingIsStoredUnlessTheUserFinishes) {
  const UnfinishedRecordingRow& c = GetParam();
  watch_notice();
  remote_sends(c.prompt, 2);
  if (c.hang_up) {
    // The fake line wakes the program for the byte that comes with the drop.
    line_().carrier_at(0, 60);
    remote_sends("\r", 60);
  }
  // The keys are over by about tick 25, well before the carrier drops at 60, so the lost call has
  // something recorded that must be thrown away.
  type_at(c.keys, 20);
  EXPECT_EQ(run_photo_logon(kEntry), 2);
  EXPECT_EQ(notice_at_alt_x(), c.notice);
  EXPECT_EQ(notice(), "");
  EXPECT_EQ(speaker_().bells(), c.bells);
  EXPECT_EQ(file("PHONE.LGN"), lgn_before_);
  EXPECT_EQ(file("PHONE.DIR"), dir_before_);
  EXPECT_EQ(directory_state().entries[kEntry].photo_logon, kPhotoLogonOn) << "records again next time";
}

INSTANTIATE_TEST_SUITE_P(PhotoLogonTest, UnfinishedRecordings, ::testing::ValuesIn(kUnfinishedRecordingRows), test::RowName());

TEST_F(PhotoLogonTest, ALogonFileThatCannotBeWrittenIsReportedAndTheEntryRecordsAgain) {
  remote_sends("login: ", 2);
  type_at("john<enter><altf>", 20);
  // With the logon file closed, storing the recording fails; the entry's flags must then stay as
  // they were, in memory and on disk.
  close_logon_file();
  EXPECT_EQ(run_photo_logon(kEntry), 2);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].find("Can't open: Autologon File: "), std::string::npos);
  EXPECT_NE(asked_[0].find("PHONE.LGN"), std::string::npos);
  EXPECT_EQ(directory_state().entries[kEntry].photo_logon, kPhotoLogonOn);
  EXPECT_EQ(directory_state().entries[kEntry].has_logon, 0);
  EXPECT_EQ(file("PHONE.DIR"), dir_before_);
}

TEST_F(PhotoLogonTest, ATruncatedRecordingSaysSo) {
  // One prompt at the start and ten replies make eleven prompts. The answers go out at ticks 20,
  // 40 and so on up to 220, and ALT-F at 240; the eleventh answer finds no row.
  for (int i = 0; i < 10; ++i) remote_answers("a\r", "? ", 2);
  remote_sends("? ", 2);
  uint64_t at = 20;
  for (int i = 0; i < 11; ++i, at += 20) type_at("a<enter>", at);
  type_at("<altf>", at);
  // The notice is read whenever the program waits; the warning must stand while it does.
  std::string seen;
  // The source notes the line each time the gate calls it, and `seen` keeps the last text that
  // began with SAVING. It refers to a local variable, so it is removed before the test ends.
  const int source = gate_().add_source({-1, [] { return short{0}; }, [&] {
                                           if (notice().starts_with("SAVING")) seen = notice();
                                         }});
  EXPECT_EQ(run_photo_logon(kEntry), 2);
  gate_().remove_source(source);
  EXPECT_EQ(seen, "SAVING LOGON TO DISK (TRUNCATED)");
  ASSERT_EQ(read_logon(kEntry), -1);
  EXPECT_EQ(last_row(directory_state().logon), 9);
}

}  // namespace
}  // namespace quorin::directory
