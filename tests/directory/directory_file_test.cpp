/*
 * Opens, reads, edits and saves a phone directory in a temporary folder and compares the results
 * with the raw bytes of its two files, .DIR for the entries and .LGN for the logon records. The
 * calls under test work on one shared directory_state(), so a test first writes its files, then
 * calls open_directory, and only then reads or writes logons or saves. They return -1 for success
 * and 0 for failure. What the user would be asked or told is caught by hooks and collected in
 * events, so an empty list means that the operation was silent.
 */
#include "directory/directory_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/hooks.h"
#include "directory/read_only_home.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::directory {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// An entry's 104 bytes are 21 for the name, 37 for the number from offset 21, 42 for the settings
// from 58, then photo_logon at 100 and has_logon at 102.
constexpr size_t kDirBytes = 20 * 104;
// A logon record's 342 bytes are 2 for the last row, ten remote messages of 8 bytes from offset 2
// and ten local responses of 26 bytes from offset 82: 2 + 80 + 260.
constexpr size_t kLgnBytes = 20 * 342;

// Gives each test an empty home directory and hooks that record instead of drawing. A test sets
// answer to choose the reply to a question; the default of -1 agrees.
class DirectoryFileTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("directoryfile");
    dir_ = folder_.string();
    // File names are appended directly to this path, so it has to end in a slash.
    core::config_file_state().home_directory = dir_ + "/";
    core::Hooks& h = core::hooks();
    // Clears the whole set first, so only the three hooks assigned below are in place.
    h = core::Hooks{};
    // The hook reads answer when the question comes, so a test can decline once and agree the next
    // time.
    h.ask = [this](const char* text) {
      events.push_back(std::string("ask:") + text);
      return answer;
    };
    h.show_cant_open = [this](const char* what) { events.push_back(std::string("cant_open:") + what); };
    h.show_message = [this](const char* text) { events.push_back(std::string("message:") + text); };
  }
  void TearDown() override {
    PcWorld::TearDown();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the code under test opens it. An existing file is replaced.
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A missing file reads as an empty vector, so size checks also prove that the file exists.
  Bytes read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Returns 0 when the file is missing, which no check for 0600 can mistake for success.
  unsigned mode(const std::string& name) const {
    struct stat st{};
    return stat(path(name).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  // A .DIR of valid entries: entry i is named E<i> with number <i>, on COM2.
  static Bytes valid_dir() {
    Bytes b(kDirBytes, 0);
    for (size_t i = 0; i < 20; ++i) {
      DirectoryEntry e{};
      std::snprintf(e.name, sizeof e.name, "E%zu", i);
      std::snprintf(e.number, sizeof e.number, "%zu", i);
      e.settings = core::default_comm_settings();
      e.settings.comm_port = 1;
      // The struct is copied as it lies in memory, so these tests rely on its layout being that of
      // the file. has_logon stays 0, and a test that needs a logon read from the file must set it
      // at offset 102.
      std::memcpy(b.data() + i * 104, &e, sizeof e);
    }
    return b;
  }
  // Stores the low byte first, as the files do: 0xFFFE becomes FE FF.
  static void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
  std::vector<std::string> events;
  int answer = -1;
};

TEST_F(DirectoryFileTest, EntriesAndLogonRecordsLieInTheFilesAsLaidOut) {
  // Entry 2 starts at 208, so its number lies at 229, its settings at 266 and its port at 274.
  // Writing through these offsets and reading through the struct checks that the two agree.
  Bytes dir = valid_dir();
  std::memcpy(dir.data() + 104 * 2, "BBS\0", 4);              // entry 2 name
  std::memcpy(dir.data() + 104 * 2 + 21, "555-1234\0", 9);    // number
  put16(dir, 104 * 2 + 58, 8);                                // settings.bit_rate 9600
  put16(dir, 104 * 2 + 58 + 8, 3);                            // settings.comm_port COM4
  put16(dir, 104 * 2 + 100, 0xFFFF);                          // photo_logon
  put16(dir, 104 * 2 + 102, 1);                               // has_logon
  write("PHONE.DIR", dir);
  write("PHONE.LGN", Bytes(kLgnBytes, 0));

  ASSERT_EQ(open_directory("PHONE"), -1);
  const DirectoryEntry& e = directory_state().entries[2];
  EXPECT_STREQ(e.name, "BBS");
  EXPECT_STREQ(e.number, "555-1234");
  EXPECT_EQ(e.settings.bit_rate, 8);
  EXPECT_EQ(e.settings.comm_port, 3);
  EXPECT_EQ(e.photo_logon, 0xFFFF);
  EXPECT_EQ(e.has_logon, 1);

  // The logon of entry 2 written and read back.
  clear_logon();
  // A reference to the shared record, so after read_logon it shows what came from the file.
  LogonRecord& r = directory_state().logon;
  r.last_row = 1;
  std::strcpy(r.remote_message[1], "word:");
  std::strcpy(r.local_response[1], "secret^M");
  ASSERT_EQ(write_logon(2), -1);
  const Bytes lgn = read("PHONE.LGN");
  // Record 2 starts at 684. Row 1 then has its remote message at 684 + 2 + 8 = 694 and its local
  // response at 684 + 82 + 26 = 792.
  const size_t at = 2 * 342;
  EXPECT_EQ(lgn[at] | (lgn[at + 1] << 8), 1);
  EXPECT_EQ(std::memcmp(lgn.data() + at + 2 + 8, "word:", 6), 0);
  EXPECT_EQ(std::memcmp(lgn.data() + at + 82 + 26, "secret^M", 9), 0);
  EXPECT_EQ(lgn[at + 2], 0);  // row 0 empty
  // Without clearing, the checks below would pass on the text still in memory.
  clear_logon();
  ASSERT_EQ(read_logon(2), -1);
  EXPECT_EQ(last_row(r), 1);
  EXPECT_STREQ(r.local_response[1], "secret^M");

  // Edited in memory, saved, and lying where the format puts it.
  std::strcpy(directory_state().entries[5].name, "NEW");
  ASSERT_EQ(save_directory(), -1);
  const Bytes saved = read("PHONE.DIR");
  ASSERT_EQ(saved.size(), kDirBytes);
  EXPECT_EQ(std::memcmp(saved.data() + 104 * 5, "NEW", 4), 0);
  // The file held 1 here before, so 0xFF shows that write_logon changed the entry and
  // save_directory stored it.
  EXPECT_EQ(saved[104 * 2 + 102], 0xFF);  // has_logon set by the write
  EXPECT_NE(directory_state().logon_file, nullptr);
  EXPECT_TRUE(events.empty());
}

TEST_F(DirectoryFileTest, MissingDirectoryIsCreatedOnlyWhenTheUserAgrees) {
  // Declining fails the open and must leave neither file behind.
  answer = 0;
  EXPECT_EQ(open_directory("PHONE"), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"ask:'PHONE.DIR' not found!\n\nCreate it?"}));
  EXPECT_FALSE(fs::exists(path("PHONE.DIR")));
  EXPECT_FALSE(fs::exists(path("PHONE.LGN")));

  answer = -1;
  // An unusual active rate shows where new entries get their settings: they copy the active ones,
  // except for the port, which is kDefaultPort.
  core::active_settings().bit_rate = 7;
  ASSERT_EQ(open_directory("PHONE"), -1);
  EXPECT_STREQ(directory_state().name, "PHONE");
  EXPECT_EQ(read("PHONE.DIR").size(), kDirBytes);
  EXPECT_EQ(read("PHONE.LGN").size(), kLgnBytes);
  EXPECT_EQ(mode("PHONE.LGN"), 0600u);
  for (const DirectoryEntry& e : directory_state().entries) {
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.settings.bit_rate, 7);
    EXPECT_EQ(e.settings.comm_port, kDefaultPort);
    EXPECT_EQ(e.has_logon, 0);
    EXPECT_EQ(e.photo_logon, 0);
  }
  // With has_logon at 0, read_logon would give an empty record without looking at the file.
  // Setting it makes the call read the record that creation wrote.
  directory_state().entries[0].has_logon = 1;
  ASSERT_EQ(read_logon(0), -1);
  EXPECT_EQ(last_row(directory_state().logon), kNoRows);
}

TEST_F(DirectoryFileTest, CorruptEntriesReadAsSafeValues) {
  struct Case {
    const char* name;
    size_t offset;  // within the entry
    std::vector<uint8_t> bytes;
    std::function<void(const DirectoryEntry&)> check;
  };
  // Case i damages entry i. Out-of-range numbers fall back to a fixed value, so port 7 becomes 4
  // while port 3 is kept. Text that fills its field without a NUL loses its last character, which
  // leaves 20 of 21 for the name and 36 of 37 for the number.
  const std::vector<Case> cases = {
      {"port 7 is the default port", 58 + 8, {7, 0}, [](const DirectoryEntry& e) { EXPECT_EQ(e.settings.comm_port, 4); }},
      {"bit rate 40 is 1200", 58 + 0, {40, 0}, [](const DirectoryEntry& e) { EXPECT_EQ(e.settings.bit_rate, 5); }},
      {"parity 0xFFFF is none", 58 + 2, {0xFF, 0xFF}, [](const DirectoryEntry& e) { EXPECT_EQ(e.settings.parity, 4); }},
      {"wait index 17 is the first", 58 + 32, {17, 0}, [](const DirectoryEntry& e) { EXPECT_EQ(e.settings.dial_wait, 0); }},
      {"bell 2 is on", 58 + 40, {2, 0}, [](const DirectoryEntry& e) { EXPECT_EQ(e.settings.bell, 1); }},
      {"name without NUL", 0, std::vector<uint8_t>(21, 'N'),
       [](const DirectoryEntry& e) { EXPECT_EQ(std::string(e.name), std::string(20, 'N')); }},
      {"number without NUL", 21, std::vector<uint8_t>(37, '9'),
       [](const DirectoryEntry& e) { EXPECT_EQ(std::string(e.number), std::string(36, '9')); }},
      {"valid port kept", 58 + 8, {3, 0}, [](const DirectoryEntry& e) { EXPECT_EQ(e.settings.comm_port, 3); }},
  };
  Bytes dir = valid_dir();
  for (size_t i = 0; i < cases.size(); ++i) std::copy(cases[i].bytes.begin(), cases[i].bytes.end(), dir.begin() + i * 104 + cases[i].offset);
  write("PHONE.DIR", dir);
  write("PHONE.LGN", Bytes(kLgnBytes, 0));

  ASSERT_EQ(open_directory("PHONE"), -1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].check(directory_state().entries[i]);
  }
  EXPECT_EQ(directory_state().entries[19].settings.comm_port, 1);  // untouched entries keep theirs
}

TEST_F(DirectoryFileTest, ShortDirectoryIsReportedAndEndsInFreeEntries) {
  Bytes dir = valid_dir();
  // The file ends at byte 134. Entry 1 starts at 104, so its 21 name bytes and the first 9 of its
  // number are there and its settings are not.
  dir.resize(104 + 30);  // entry 0 whole, entry 1 cut inside its number
  write("PHONE.DIR", dir);
  write("PHONE.LGN", Bytes(kLgnBytes, 0));
  core::active_settings().bit_rate = 9;

  // The open still succeeds: a short file is reported once, what could be read is kept, and the
  // rest becomes free entries with the active settings.
  ASSERT_EQ(open_directory("PHONE"), -1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "message:\n\rERROR: Reading Telephone Directory:\n\r" + path("PHONE.DIR") + "\r\n");
  const auto& entries = directory_state().entries;
  EXPECT_STREQ(entries[0].name, "E0");
  EXPECT_EQ(entries[0].settings.comm_port, 1);
  EXPECT_STREQ(entries[1].name, "E1");
  EXPECT_STREQ(entries[1].number, "1");
  EXPECT_EQ(entries[1].settings.comm_port, kDefaultPort);  // not read: the free entry's
  for (size_t i = 2; i < 20; ++i) {
    EXPECT_STREQ(entries[i].name, "");
    EXPECT_EQ(entries[i].settings.bit_rate, 9);
    EXPECT_EQ(entries[i].settings.comm_port, kDefaultPort);
    EXPECT_EQ(entries[i].has_logon, 0);
  }
}

TEST_F(DirectoryFileTest, LogonRecordsReadBackSafe) {
  struct Case {
    const char* name;
    uint16_t last_row;
    int16_t expected;
  };
  // Only rows 0 to 9 exist. A value outside them, negative ones such as 0xFFFE included, reads as
  // -1, the same as an empty record.
  const std::vector<Case> cases = {{"row 10", 10, -1}, {"row -2", 0xFFFE, -1}, {"row 0x7FFF", 0x7FFF, -1},
                                   {"row 9", 9, 9},    {"row 0", 0, 0},         {"empty", 0xFFFF, -1}};
  Bytes dir = valid_dir();
  // With no NUL in the file, each text must be cut to its field: 7 characters of 8 for a remote
  // message and 25 of 26 for a local response.
  Bytes lgn(kLgnBytes, 'x');  // no NUL anywhere
  for (size_t i = 0; i < cases.size(); ++i) {
    // Marks only the entries under test. Entry 19 stays unmarked, so its record reads as empty
    // although the file holds x's there.
    put16(dir, i * 104 + 102, 1);
    put16(lgn, i * 342, cases[i].last_row);
  }
  write("PHONE.DIR", dir);
  write("PHONE.LGN", lgn);
  ASSERT_EQ(open_directory("PHONE"), -1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(read_logon(static_cast<int>(i)), -1);
    const LogonRecord& r = directory_state().logon;
    EXPECT_EQ(last_row(r), cases[i].expected);
    EXPECT_EQ(std::string(r.remote_message[9]), std::string(7, 'x'));
    EXPECT_EQ(std::string(r.local_response[0]), std::string(25, 'x'));
  }
  // An entry without a logon gets an empty record; bad indexes are refused.
  ASSERT_EQ(read_logon(19), -1);
  EXPECT_EQ(last_row(directory_state().logon), kNoRows);
  EXPECT_STREQ(directory_state().logon.remote_message[0], "");
  // Valid indexes run from 0 to 19, so 20 is the first one past the end.
  EXPECT_EQ(read_logon(20), 0);
  EXPECT_EQ(read_logon(-1), 0);
  EXPECT_EQ(write_logon(20), 0);
}

TEST_F(DirectoryFileTest, ShortLogonFileFailsTheMissingRecordAndLeavesItEmpty) {
  Bytes dir = valid_dir();
  put16(dir, 3 * 104 + 102, 1);
  write("PHONE.DIR", dir);
  // Record 3 starts at 1026 and only 100 of its 342 bytes are in the file.
  write("PHONE.LGN", Bytes(342 * 3 + 100, 'x'));
  ASSERT_EQ(open_directory("PHONE"), -1);
  // Text planted in the shared record shows that a failed read empties it, so one entry's logon
  // cannot pass for another's.
  std::strcpy(directory_state().logon.local_response[4], "stale");
  EXPECT_EQ(read_logon(3), 0);
  EXPECT_EQ(last_row(directory_state().logon), kNoRows);
  EXPECT_STREQ(directory_state().logon.local_response[4], "");
}

TEST_F(DirectoryFileTest, LogonFileIsCreatedWhenMissingAndAlwaysPrivate) {
  write("PHONE.DIR", valid_dir());
  ASSERT_EQ(open_directory("PHONE"), -1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(mode("PHONE.LGN"), 0600u);
  const Bytes lgn = read("PHONE.LGN");
  ASSERT_EQ(lgn.size(), kLgnBytes);
  // An empty record starts with FF FF, a last row of -1, followed by zeros.
  EXPECT_EQ(lgn[0], 0xFF);
  EXPECT_EQ(lgn[1], 0xFF);
  EXPECT_EQ(lgn[2], 0);

  write("WORK.DIR", valid_dir());
  // The lower-case name and the open mode test two things at once: the open has to find this file
  // instead of creating WORK.LGN, and has to narrow its mode to 0600.
  write("work.lgn", Bytes(kLgnBytes, 0));
  ASSERT_EQ(chmod(path("work.lgn").c_str(), 0644), 0);
  ASSERT_EQ(open_directory("WORK"), -1);
  EXPECT_EQ(mode("work.lgn"), 0600u);
  EXPECT_FALSE(fs::exists(path("WORK.LGN")));  // the existing one, whatever its case
}

TEST_F(DirectoryFileTest, UnopenableLogonFileFailsTheOpenAndIsNeverUsed) {
  write("PHONE.DIR", valid_dir());
  // A folder in the file's place cannot be opened for writing by any user, root included, which a
  // file without permissions would not ensure.
  fs::create_directory(path("PHONE.LGN"));
  EXPECT_EQ(open_directory("PHONE"), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"cant_open:Autologon File: " + path("PHONE.LGN") + "\n"}));
  EXPECT_EQ(directory_state().logon_file, nullptr);
  // Marks a logon as present, so read_logon has to turn to the file that could not be opened
  // instead of returning an empty record.
  directory_state().entries[0].has_logon = 1;
  EXPECT_EQ(read_logon(0), 0);
  EXPECT_EQ(write_logon(0), 0);
}

TEST_F(DirectoryFileTest, ShortLogonFileIsFilledOutWithEmptyRecords) {
  write("PHONE.DIR", valid_dir());
  // The file ends at 784, inside record 2, and the write below goes to record 5 at 1710. The gap
  // must be filled with valid empty records, and the file then ends at 2052, six records long.
  const Bytes start(342 * 2 + 100, 'x');  // two records and a part of the third
  write("PHONE.LGN", start);
  ASSERT_EQ(open_directory("PHONE"), -1);
  clear_logon();
  directory_state().logon.last_row = 0;
  std::strcpy(directory_state().logon.local_response[0], "hello");
  ASSERT_EQ(write_logon(5), -1);

  const Bytes lgn = read("PHONE.LGN");
  ASSERT_EQ(lgn.size(), 342u * 6);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), lgn.begin())) << "what the file held stays";
  for (const size_t record : {3u, 4u}) {
    SCOPED_TRACE(record);
    LogonRecord r;
    std::memcpy(&r, lgn.data() + record * 342, sizeof r);
    EXPECT_EQ(last_row(r), kNoRows);
    // The check starts two bytes in, because an empty record's last row is FF FF and not zero.
    EXPECT_TRUE(std::all_of(lgn.begin() + static_cast<long>(record * 342 + 2),
                            lgn.begin() + static_cast<long>((record + 1) * 342), [](uint8_t b) { return b == 0; }));
  }
  // The rest of the third record is that of an empty record too.
  EXPECT_TRUE(std::all_of(lgn.begin() + 342 * 2 + 100, lgn.begin() + 342 * 3, [](uint8_t b) { return b == 0; }));
  directory_state().entries[5].has_logon = 1;
  ASSERT_EQ(read_logon(5), -1);
  EXPECT_STREQ(directory_state().logon.local_response[0], "hello");
}

TEST_F(DirectoryFileTest, ReadOnlyHomeOpensAndSaysSoWhenAChangeCannotBeSaved) {
  Bytes dir = valid_dir();
  put16(dir, 102, 1);
  Bytes lgn(kLgnBytes, 0);
  put16(lgn, 0, 0);
  std::memcpy(lgn.data() + 82, "john^M", 7);
  write("PHONE.DIR", dir);
  write("PHONE.LGN", lgn);
  // The open sets this mode on a logon file, so with 0600 already in place it has nothing to
  // change in the read-only folder.
  ASSERT_EQ(chmod(path("PHONE.LGN").c_str(), 0600), 0);
  // Must come after the writes above, which need the folder writable. Where no such folder can be
  // made, the test is skipped instead of failing.
  quorin::test::ReadOnlyHome read_only(dir_);
  if (!read_only.ready()) GTEST_SKIP() << "no read-only folder can be had here";

  ASSERT_EQ(open_directory("PHONE"), -1);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(directory_state().read_only);
  EXPECT_STREQ(directory_state().entries[19].name, "E19");
  ASSERT_EQ(read_logon(0), -1);
  EXPECT_STREQ(directory_state().logon.local_response[0], "john^M");

  const std::string not_saved = "ask:\nERROR: Directory is read-only,\nchanges not saved:\n";
  // write_logon and show_logon_file_error together give one message, and save_directory gives
  // another, so two are expected in this order.
  EXPECT_EQ(write_logon(0), 0);
  show_logon_file_error();
  // Kept so that the entry can be put back exactly as read; save_directory then finds no change
  // and succeeds without writing.
  const DirectoryEntry as_read = directory_state().entries[1];
  std::strcpy(directory_state().entries[1].name, "CHANGED");
  EXPECT_EQ(save_directory(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{not_saved + "Autologon File: " + path("PHONE.LGN") + "\n",
                                              not_saved + "Telephone Directory"}));
  EXPECT_NE(directory_state().logon_file, nullptr) << "the directory stays in use";
  EXPECT_EQ(read("PHONE.DIR"), dir);
  EXPECT_EQ(read("PHONE.LGN"), lgn);

  // Nothing changed: nothing to write, and nothing to say.
  events.clear();
  directory_state().entries[1] = as_read;
  EXPECT_EQ(save_directory(), -1);
  EXPECT_TRUE(events.empty());
}

TEST_F(DirectoryFileTest, SaveOnAFullDiskKeepsTheOldDirectory) {
  write("PHONE.DIR", valid_dir());
  write("PHONE.LGN", Bytes(kLgnBytes, 0));
  ASSERT_EQ(open_directory("PHONE"), -1);
  // The save needs a change to write, because an unchanged directory may be left alone.
  std::strcpy(directory_state().entries[0].name, "CHANGED");
  // A child whose files may not grow past 1000 bytes stands in for a full disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without this, exceeding the limit would kill the child by signal; ignored, the write fails
    // with an error that save_directory can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The directory takes 2080 bytes, so a limit of 1000 stops the write partway. It applies to
    // the child alone, and the parent can go on writing files.
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int result = save_directory();
    const bool ok = result == 0 && events == std::vector<std::string>{"cant_open:Telephone Directory"} &&
                    directory_state().logon_file != nullptr;
    // The child's events and state are its own copies, so the exit status carries the verdict.
    // _exit skips destructors and exit handlers, which would otherwise run a second time in the
    // child and could remove the folder the parent still checks.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read("PHONE.DIR"), valid_dir());
  // Only the two original files may remain, so a partly written new directory has to be gone as
  // well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(DirectoryFileTest, DirectoryThatCannotBeCreatedFailsTheOpen) {
  core::config_file_state().home_directory = dir_ + "/missing/";
  EXPECT_EQ(open_directory("PHONE"), 0);
  // Only the last event is compared, since the question whether to create the directory comes
  // before the failure.
  EXPECT_EQ(events.back(), "cant_open:Telephone Directory");
}

TEST_F(DirectoryFileTest, PathsTakeTheirExtensionInPlaceOfTheName) {
  struct Case {
    const char* name;
    const char* ext;
    std::string path;
  };
  // The text after the last dot is replaced, so A.B.C becomes A.B.DIR; a name without a dot has
  // the extension added.
  for (const Case& c : {Case{"PHONE", "DIR", "PHONE.DIR"}, Case{"WORK.XYZ", "LGN", "WORK.LGN"},
                        Case{"A.B.C", "DIR", "A.B.DIR"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(directory_path(c.name, c.ext), dir_ + "/" + c.path);
  }
}

TEST_F(DirectoryFileTest, EntrySettingsCopyToAndFromTheActiveSettings) {
  write("PHONE.DIR", valid_dir());
  ASSERT_EQ(open_directory("PHONE"), -1);
  load_entry_settings(4);
  EXPECT_EQ(core::active_settings().comm_port, 1);
  // Changing the active rate after loading entry 4 shows that the settings are copies: entry 6
  // stores the 10, while entry 4 keeps its 5.
  core::active_settings().bit_rate = 10;
  store_entry_settings(6);
  EXPECT_EQ(directory_state().entries[6].settings.bit_rate, 10);
  EXPECT_EQ(directory_state().entries[4].settings.bit_rate, 5);
  load_entry_settings(20);  // refused: nothing changes
  EXPECT_EQ(core::active_settings().bit_rate, 10);
}

}  // namespace
}  // namespace quorin::directory
