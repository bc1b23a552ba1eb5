// GATEKEEP on the emulated PC: the start on the plain terminal, the screen, and what each key
// does to the screen and to the file's bytes.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hooks.h"
#include "platform/dos_clock.h"
#include "security/gatekeep.h"
#include "security/gatekeep_file.h"
#include "security/security_file.h"
#include "support/key_script.h"
#include "support/param_names.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::security {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWordF10 = 0x4400;
constexpr uint16_t kWordAltX = 0x2D00;  // the test's look at the screen

// Offsets from the file's byte table.
constexpr size_t kUserCountAt = 27;
// Records follow the header back to back, so a field lies at 32 + 114 * i + its offset: the ID of
// the second user is at 32 + 114 + 26 = 172.
constexpr size_t kRecordAt = 32;
constexpr size_t kRecordSize = 114;
constexpr size_t kNameAt = 0, kIdAt = 26, kPasswordAt = 35, kLevelAt = 44, kValidAt = 111, kCallbackAt = 46;

// Reads up to the first NUL with no bound of its own, so the offset must lie inside the bytes and
// a NUL must follow it.
std::string text_at(const Bytes& b, size_t offset) { return std::string(reinterpret_cast<const char*>(b.data() + offset)); }
std::string user_field(const Bytes& b, size_t i, size_t field) { return text_at(b, kRecordAt + kRecordSize * i + field); }
// The low byte comes first: 1000 is stored as 232 and 3, and 232 | 3 << 8 gives 1000 again.
unsigned user_count(const Bytes& b) { return b[kUserCountAt] | b[kUserCountAt + 1] << 8; }

// Writes into a string owned by the fixture, so what was printed can still be read after the
// editor has destroyed its printer. The string must outlive the sink.
class CapturePrinter final : public PrinterSink {
 public:
  explicit CapturePrinter(std::string& out) : out_(out) {}
  // Always reports success; a printer that fails is played by open_printer returning null instead.
  bool put(std::string_view text) override {
    out_ += text;
    return true;
  }

 private:
  std::string& out_;
};

class GatekeepTest : public test::PcWorld {
 protected:
  // The base class sets up the emulated PC first. Then every way out of the editor is turned to a
  // member of the fixture: console text to console_, printing to printed_, and the exit hook to
  // look_.
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("gatekeep");
    dir_ = folder_.string();
    const timespec moment{1767000000, 0};
    // The clock stands still, so all the dates written in one test are the same. The lambda copies
    // the moment because the local variable is gone when SetUp returns.
    platform::set_wall_clock_source([moment] { return moment; });
    io_.console = [this](std::string_view t) { console_ += t; };
    io_.start_screen = [](std::string&) { return true; };
    io_.leave_screen = [] {};
    // printer_ready_ is read each time a printer is opened, so a test can change it after SetUp
    // and before its run.
    io_.open_printer = [this]() -> std::unique_ptr<PrinterSink> {
      if (!printer_ready_) return nullptr;
      return std::make_unique<CapturePrinter>(printed_);
    };
    // The Alt-X word in a script ends up here, in the middle of run_gatekeep. That lets a test
    // look at the screen, or write the file, while the editor is still going. Without a look_ the
    // key does nothing; calling an empty std::function would throw.
    core::hooks().exit_program = [this] {
      if (look_) look_();
    };
  }
  void TearDown() override {
    platform::reset_wall_clock_source();
    PcWorld::TearDown();
  }

  // Built from dir_ at each call, so a test that changes dir_ sends both the editor and read() to
  // the new place.
  std::string path() const { return dir_ + "/quorin.sec"; }
  // A file that is not there reads as no bytes, so a before-and-after comparison also holds when
  // nothing was ever created.
  Bytes read() const {
    std::ifstream in(path(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // "<f10>" for F10 and "<look>" for a look at the screen, besides the names of key_script.h.
  void type(const std::string& script) {
    // Pushes the plain text up to the nearest marker, then the marker's own word, and goes on
    // behind it. A marker not found is npos, the largest size_t, so std::min picks the other one.
    // With neither left, substr takes the rest and the loop ends. "y<f10>y" becomes y, F10, y.
    size_t at = 0;
    while (at < script.size()) {
      const size_t f10 = script.find("<f10>", at);
      const size_t look = script.find("<look>", at);
      const size_t next = std::min(f10, look);
      for (uint16_t w : test::key_words(script.substr(at, next - at))) keyboard.push(w);
      if (next == std::string::npos) break;
      keyboard.push(next == f10 ? kWordF10 : kWordAltX);
      // 5 and 6 are the lengths of "<f10>" and "<look>"; a new marker needs its own length here.
      at = next + (next == f10 ? 5 : 6);
    }
  }
  // The whole script is queued before the editor starts and the input is closed behind it. An
  // editor that wants more keys than the script has meets a closed terminal and returns
  // kGatekeepFailed instead of waiting for ever, so kGatekeepDone also shows that the script was
  // long enough.
  int run(const std::string& script) {
    type(script);
    keyboard.close_input();
    return run_gatekeep(path(), io_);
  }
  // A file made by GATEKEEP itself with ADMIN/SECRET, and `extra` users added through the file layer.
  void make_file(int extra = 0) {
    // ADMIN is record 0, so the extra user numbered n is record n, with ID "Un", name "USER n" and
    // password PW. The first n downs in the list therefore lead to Un.
    GatekeepFile file(path());
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(file.create("ADMIN", "SECRET", platform::dos_now()), CreateStatus::Created);
    for (int i = 0; i < extra; ++i) {
      UserRecord u = new_user(platform::dos_now());
      set_field(u.name, "USER " + std::to_string(i + 1));
      set_field(u.user_id, "U" + std::to_string(i + 1));
      set_field(u.password, "PW");
      ASSERT_EQ(file.add_user(u), SaveStatus::Saved);
    }
  }
  // Cuts the trailing blanks. On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0,
  // so the result is empty.
  std::string row(int r, int col = 0, int length = 80) const {
    std::string t = vm.text_at(r, col, length);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  // The rows are joined by line ends, so a text searched for here has to stand on a single row.
  std::string screen_text() const {
    std::string all;
    for (int r = 0; r < 25; ++r) all += row(r) + "\n";
    return all;
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
  GatekeepIo io_;
  std::string console_;
  std::string printed_;
  bool printer_ready_ = true;
  std::function<void()> look_;
};

// The password is typed in small letters against the stored SECRET, so each test that logs in this
// way also relies on case not mattering.
constexpr const char* kLogin = "ADMIN<enter>secret<enter>";

TEST_F(GatekeepTest, CreatesTheFileWithItsAdministrator) {
  // The keys in order: y to create the file, the ID, the password, F10 to leave and y to confirm.
  // No second login is asked for after the creation.
  EXPECT_EQ(run("y" "admin<enter>secret<enter><f10>y"), kGatekeepDone);
  // rfind from position 0 matches at the very start or not at all, so nothing may come before this
  // text.
  EXPECT_EQ(console_.rfind("\n\n\n\nQUORIN Security File Editor\n\n\n\n\nUser file not found, create? y", 0), 0u);
  EXPECT_NE(console_.find("\n** NEW QUORIN USER FILE **\n\nUser ID: admin\r\nPassword: "), std::string::npos);
  EXPECT_EQ(console_.find("secret"), std::string::npos);  // the password is not echoed
  const Bytes b = read();
  // 32 bytes of header and ten slots of 114 make 1172: a new file has a whole page of slots
  // although it holds one user.
  ASSERT_EQ(b.size(), 1172u);
  EXPECT_EQ(text_at(b, 0), "ADMIN");
  EXPECT_EQ(user_field(b, 0, kIdAt), "ADMIN");
  EXPECT_EQ(user_field(b, 0, kPasswordAt), "SECRET");
  EXPECT_EQ(user_field(b, 0, kLevelAt), "2");
  struct stat st{};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Declared ahead because the row's prepare function takes the class, while the class needs the
// complete row as its parameter type.
class StartRefusals;

struct RefusalRow {
  const char* name;
  std::function<void(StartRefusals&)> prepare;
  const char* keys;
  const char* says;
  int status;
};
using test::PrintTo;

class StartRefusals : public GatekeepTest, public ::testing::WithParamInterface<RefusalRow> {
 public:
  // A member function, so that its lambdas may reach the fixture's protected members through
  // StartRefusals&.
  static std::vector<RefusalRow> rows() {
    return {
        {"creation declined", [](StartRefusals&) {}, "n", "create? n", kGatekeepDone},
        {"empty password at creation", [](StartRefusals&) {}, "yADMIN<enter><enter>", "\nID and password required!\n",
         kGatekeepDone},
        {"wrong password", [](StartRefusals& t) { t.make_file(); }, "ADMIN<enter>WRONG<enter>", "\nPassword missmatch",
         kGatekeepDone},
        {"not level 2", [](StartRefusals& t) { t.make_file(1); }, "U1<enter>PW<enter>", "\nPassword missmatch",
         kGatekeepDone},
        {"version 311",
         [](StartRefusals& t) {
           t.make_file();
           // Rewrites the version in place, low byte first: 311 & 0xFF is 55 and 311 >> 8 is 1,
           // and 1 * 256 + 55 = 311. The rest of the file stays good, so the version alone can
           // cause the refusal.
           Bytes b = t.read();
           b[29] = 311 & 0xFF;
           b[30] = 311 >> 8;
           std::ofstream(t.path(), std::ios::binary)
               .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
         },
         "",
         "\nERROR: Your security file is for the wrong version of QUORIN!\nUse the REFORGE program to upgrade the "
         "security file; then\nre-run the security editor.\n",
         kGatekeepDone},
        {"folder missing", [](StartRefusals& t) { t.dir_ += "/missing"; }, "yADMIN<enter>PW<enter>",
         "\nERROR: Can't open file \"", kGatekeepDone},
        {"terminal closed at the start", [](StartRefusals&) {}, "y", "", kGatekeepFailed},
    };
  }
};

TEST_P(StartRefusals, RefusalsAtTheStart) {
  const RefusalRow& c = GetParam();
  c.prepare(*this);
  // Taken after prepare, which may itself make or alter the file, so the comparison below covers
  // only what the editor did.
  const Bytes before = read();
  EXPECT_EQ(run(c.keys), c.status);
  EXPECT_NE(console_.find(c.says), std::string::npos) << console_;
  EXPECT_EQ(read(), before);
}

INSTANTIATE_TEST_SUITE_P(GatekeepTest, StartRefusals, ::testing::ValuesIn(StartRefusals::rows()), test::RowName());

class NotSecurityFiles;

struct NotSecurityFileRow {
  const char* name;
  std::function<void(NotSecurityFiles&)> make;
  const char* says;
};

class NotSecurityFiles : public GatekeepTest, public ::testing::WithParamInterface<NotSecurityFileRow> {
 public:
  static std::vector<NotSecurityFileRow> rows() {
    return {
        {"FIFO", [](NotSecurityFiles& t) { ASSERT_EQ(mkfifo(t.path().c_str(), 0600), 0); }, "is not a regular file"},
        {"link to /dev/zero", [](NotSecurityFiles& t) { fs::create_symlink("/dev/zero", t.path()); },
         "is not a regular file"},
        {"larger than any",
         [](NotSecurityFiles& t) {
           // Starts from a good file and lengthens it to one record beyond the limit, so its size
           // is the only thing wrong with it. A FIFO, in the row above, would block a plain open
           // for reading until a writer came.
           t.make_file();
           fs::resize_file(t.path(), kMaxFileSize + kRecordSize);
         },
         "is too large to be a security file"},
    };
  }
};

TEST_P(NotSecurityFiles, WhatIsNoSecurityFileIsRefusedAtTheStart) {
  const NotSecurityFileRow& c = GetParam();
  c.make(*this);
  // The login keys are already queued, yet the prompt for the ID must not appear: the file is
  // refused before anyone is asked who they are. Unlike a wrong password, this ends with
  // kGatekeepFailed.
  EXPECT_EQ(run(kLogin), kGatekeepFailed);
  EXPECT_NE(console_.find(c.says), std::string::npos) << console_;
  EXPECT_EQ(console_.find("User ID:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(GatekeepTest, NotSecurityFiles, ::testing::ValuesIn(NotSecurityFiles::rows()), test::RowName());

TEST_F(GatekeepTest, ScreenShowsTheListHelpAndRecord) {
  make_file(2);
  std::string shown;
  uint8_t selected = 0, other = 0;
  // Runs during run() below, so the screen is copied while the editor still shows it. The list
  // begins on screen row 5; one down from ADMIN puts the bar on row 6.
  look_ = [&] {
    shown = screen_text();
    selected = vm.cells[6][3].attr;
    other = vm.cells[5][3].attr;
  };
  EXPECT_EQ(run(std::string(kLogin) + "<down><look><f10>y"), kGatekeepDone);
  EXPECT_NE(shown.find("QUORIN Security Editor"), std::string::npos);
  EXPECT_NE(shown.find("page  1 of 1"), std::string::npos);
  EXPECT_NE(shown.find("Security Help"), std::string::npos);
  EXPECT_NE(shown.find("F10    -Exit editor"), std::string::npos);
  EXPECT_NE(shown.find("ESC    -Abort saving entry"), std::string::npos);
  EXPECT_NE(shown.find("* means user invalid"), std::string::npos);
  EXPECT_NE(shown.find("  0=least,1=middle,2=most"), std::string::npos);
  EXPECT_NE(shown.find(" Name                      ID       Last date"), std::string::npos);
  EXPECT_NE(shown.find("USER 1                    U1       "), std::string::npos);
  EXPECT_NE(shown.find("--  END       ( Move here to add user )  --"), std::string::npos);
  EXPECT_NE(shown.find("Name       - USER 1"), std::string::npos);
  // One dot for each character of PW; the next check makes sure that the password itself is
  // nowhere on the screen.
  EXPECT_NE(shown.find("Password   - .."), std::string::npos);
  EXPECT_EQ(shown.find("PW"), std::string::npos);
  EXPECT_NE(shown.find("Total access's - 0"), std::string::npos);
  // The selection bar stands on the second user, in reverse video.
  EXPECT_EQ(selected, 0x70);
  EXPECT_EQ(other, 0x07);
}

TEST_F(GatekeepTest, AddsAUserInCapitalsThroughTheForm) {
  make_file();
  // With ADMIN alone in the file, one down reaches the END line and Enter opens an empty form
  // there. The fields follow in the order name, ID, password, level, valid, callback and number.
  // Of "7x1" only the 1 stays in the level, and the q leaves the callback at N.
  const std::string keys = std::string(kLogin) +
                           "<down><enter>ann smith<down>ann<down>pw<down>7x1<down>y<down>q<down>555-1234<f1><f10>y";
  EXPECT_EQ(run(keys), kGatekeepDone);
  const Bytes b = read();
  EXPECT_EQ(user_count(b), 2u);
  EXPECT_EQ(user_field(b, 1, kNameAt), "ANN SMITH");
  EXPECT_EQ(user_field(b, 1, kIdAt), "ANN");
  EXPECT_EQ(user_field(b, 1, kPasswordAt), "PW");
  EXPECT_EQ(user_field(b, 1, kLevelAt), "1");
  EXPECT_EQ(user_field(b, 1, kValidAt), "Y");
  EXPECT_EQ(user_field(b, 1, kCallbackAt), "N");
  EXPECT_EQ(user_field(b, 1, 48), "555-1234");
}

TEST_F(GatekeepTest, TypingPastAFieldKeepsItsLength) {
  make_file();
  // The ID field has 9 bytes, one of them for the NUL, so of eleven letters typed the first eight
  // are kept and I, J and K are dropped.
  EXPECT_EQ(run(std::string(kLogin) + "<down><enter><down>abcdefghijk<down>pw<f1><f10>y"), kGatekeepDone);
  EXPECT_EQ(user_field(read(), 1, kIdAt), "ABCDEFGH");
}

TEST_F(GatekeepTest, EditsThatAreNotSaved) {
  make_file(1);
  // One file serves all the cases, since none of them may change it; a case that did would also
  // make the later ones fail.
  const Bytes before = read();
  struct Case {
    const char* name;
    const char* keys;
    const char* says;
  } cases[] = {
      {"ESC", "<down><enter>changed<esc>", nullptr},
      {"duplicate ID", "<down><down><enter><down>u1<down>pw<f1><look><esc><esc>", "Duplicate ID in file!"},
      {"empty ID", "<down><down><enter><f1><look><esc><esc>", "ID and password required!"},
      {"delete declined", "<down><altd>n", nullptr},
      {"delete on the END line", "<down><down><altd>", nullptr},
      {"no printer", "<altp><look><esc>", "ERROR in writing to Printer."},
  };
  // The list is ADMIN, U1 and the END line, so one down selects U1 and two open the form for a new
  // user. look_ is set anew each time round because it refers to that round's own string.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    look_ = [&] { shown = screen_text(); };
    printer_ready_ = false;
    EXPECT_EQ(run(std::string(kLogin) + c.keys + "<f10>y"), kGatekeepDone);
    EXPECT_EQ(read(), before);
    if (c.says != nullptr) {
      EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
    }
    while (keyboard.key_ready()) keyboard.read_key();
  }
}

TEST_F(GatekeepTest, DeletesAUser) {
  make_file(3);
  // Two downs select U2. The record behind it moves up, so U3 is found in slot 2 afterwards and
  // the count goes from 4 to 3.
  EXPECT_EQ(run(std::string(kLogin) + "<down><down><altd>y<f10>y"), kGatekeepDone);
  const Bytes b = read();
  EXPECT_EQ(user_count(b), 3u);
  EXPECT_EQ(user_field(b, 1, kIdAt), "U1");
  EXPECT_EQ(user_field(b, 2, kIdAt), "U3");
}

// Another program writes the file while the editor waits for a key (at each look): the delete
// and the save act on the users the operator saw, found by ID, and keep the other's changes.
TEST_F(GatekeepTest, ChangesByAnotherProgramMeanwhileAreKept) {
  make_file(3);  // ADMIN U1 U2 U3
  GatekeepFile other(path());
  // The record is read from the file first because delete_user wants the user as seen, not only a
  // line number. A failed ASSERT in here leaves the lambda, not the test.
  auto remove_u1 = [&] {
    Page page{};
    size_t count = 0;
    ASSERT_TRUE(other.read_page(0, page, count));
    ASSERT_TRUE(other.delete_user(1, page[1]));
  };
  look_ = remove_u1;
  EXPECT_EQ(run(std::string(kLogin) + "<down><down><down><look><altd>y<f10>y"), kGatekeepDone);
  Bytes b = read();
  ASSERT_EQ(user_count(b), 2u);
  EXPECT_EQ(user_field(b, 1, kIdAt), "U2");  // U3, on the line chosen, went; U2 stays

  // A lock-out counted while the form is open stays when the name is saved.
  UserRecord locked{};
  // Copies U2's 114 bytes from slot 1 straight into the record, which works because UserRecord has
  // the same layout as the file.
  std::memcpy(&locked, b.data() + kRecordAt + kRecordSize, kRecordSize);
  look_ = [&] {
    UserRecord now = locked;
    set_field(now.valid, "N");
    ASSERT_EQ(other.save_changes(1, locked, now), SaveStatus::Saved);
  };
  while (keyboard.key_ready()) keyboard.read_key();
  // The look comes with the form open, after the editor has read the user. The x is added to the
  // name and F1 saves, so the name changes while the N just written has to survive.
  EXPECT_EQ(run(std::string(kLogin) + "<down><enter><look>x<f1><f10>y"), kGatekeepDone);
  b = read();
  EXPECT_EQ(user_field(b, 1, kNameAt), "USER 2X");
  EXPECT_EQ(user_field(b, 1, kValidAt), "N");
}

// The host locks a user out while the list waits for a key (at the first look, five seconds in):
// two seconds later, with no key pressed between, the list shows it.
TEST_F(GatekeepTest, TheWaitingListShowsWhatTheHostWrote) {
  make_file(1);
  type(kLogin);
  constexpr uint64_t kSecond = 1'000'000'000;
  const uint64_t start = clock.monotonic_ns();
  // Puts a key in the queue for a given moment of the emulated clock, which leaves the list really
  // waiting in between.
  auto key_at = [&](uint64_t at, uint16_t word) {
    keyboard.push_at(at, platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
  };
  // The first look is at 5 seconds and the second at 7. F10 comes at 8, and its y one nanosecond
  // later so that the two keep their order.
  key_at(start + 5 * kSecond, kWordAltX);
  key_at(start + 7 * kSecond, kWordAltX);
  key_at(start + 8 * kSecond, kWordF10);
  key_at(start + 8 * kSecond + 1, test::key_words("y").front());
  GatekeepFile host(path());
  std::string before, after;
  look_ = [&] {
    // An empty `before` marks the first look. The screen is copied before the file is written, so
    // `before` cannot show the change by accident.
    if (!before.empty()) {
      after = screen_text();
      return;
    }
    before = screen_text();
    Page page{};
    size_t count = 0;
    ASSERT_TRUE(host.read_page(0, page, count));
    UserRecord locked = page[1];
    set_field(locked.valid, "N");
    ASSERT_EQ(host.save_changes(1, page[1], locked), SaveStatus::Saved);
  };
  // Called directly because the keys are already queued with their times; run() would also close
  // the input.
  EXPECT_EQ(run_gatekeep(path(), io_), kGatekeepDone);
  EXPECT_EQ(before.find("*USER 1"), std::string::npos) << before;
  EXPECT_NE(after.find("*USER 1"), std::string::npos) << after;
}

TEST_F(GatekeepTest, TenUsersPutTheEndLineOnAPageOfItsOwn) {
  // ADMIN and nine more make ten users, which fill the first page exactly and push the END line to
  // a second one.
  make_file(9);
  std::string first, second;
  bool looked_first = false;
  uint8_t end_line = 0;
  look_ = [&] {
    (looked_first ? second : first) = screen_text();
    // Both looks write this, so the value checked at the end comes from the second page, where the
    // END line is the first row of the list.
    end_line = vm.cells[5][3].attr;
    looked_first = true;
  };
  EXPECT_EQ(run(std::string(kLogin) + "<end><look><pgdn><end><look><f10>y"), kGatekeepDone);
  EXPECT_NE(first.find("page  1 of 2"), std::string::npos);
  EXPECT_EQ(first.find("END"), std::string::npos);
  EXPECT_NE(second.find("page  2 of 2"), std::string::npos);
  EXPECT_NE(second.find("--  END       ( Move here to add user )  --"), std::string::npos);
  EXPECT_EQ(end_line, 0x70);  // End on the short page lands on its END line
}

// A thousand users fill a hundred pages; the END line has the 101st to itself, and PgDn stops there.
TEST_F(GatekeepTest, AThousandUsersPageThroughToTheEndLine) {
  make_file();
  Bytes b = read();
  Bytes admin(b.begin() + static_cast<std::ptrdiff_t>(record_offset(0)),
              b.begin() + static_cast<std::ptrdiff_t>(record_offset(1)));
  // Keeps the header and drops all the slots; the thousand records are then put on one after
  // another without empty slots behind them.
  b.resize(record_offset(0));
  for (int i = 0; i < 1000; ++i) {
    Bytes user = admin;
    const std::string id = i == 0 ? "ADMIN" : "U" + std::to_string(i);
    // The field is cleared first because a shorter ID would leave the tail of the old one: "U1"
    // over "ADMIN" would read "U1MIN".
    std::memset(user.data() + offsetof(UserRecord, user_id), 0, sizeof(UserRecord::user_id));
    std::memcpy(user.data() + offsetof(UserRecord, user_id), id.data(), id.size());
    b.insert(b.end(), user.begin(), user.end());
  }
  // 1000 is 3 * 256 + 232, stored low byte first; without it the header would still say one user.
  b[offsetof(SecurityHeader, user_count)] = 1000 & 0xFF;
  b[offsetof(SecurityHeader, user_count) + 1] = 1000 >> 8;
  std::ofstream(path(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  std::vector<std::string> looks;
  look_ = [&] { looks.push_back(screen_text()); };
  std::string keys = kLogin;
  // 99 times PgDn goes from page 1 to page 100. The four looks then see page 100, page 101, page
  // 101 again because there is nothing beyond it, and page 100 after PgUp.
  for (int i = 0; i < 99; ++i) keys += "<pgdn>";
  keys += "<look><pgdn><look><pgdn><look><pgup><look><f10>y";
  EXPECT_EQ(run(keys), kGatekeepDone);
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_NE(looks[0].find("page 100 of 101"), std::string::npos) << looks[0];
  // ADMIN takes the place of number 0, so U999 is the thousandth user and stands on the last full
  // page.
  EXPECT_NE(looks[0].find("U999"), std::string::npos) << looks[0];
  EXPECT_NE(looks[1].find("page 101 of 101"), std::string::npos) << looks[1];
  EXPECT_NE(looks[1].find("--  END       ( Move here to add user )  --"), std::string::npos) << looks[1];
  EXPECT_EQ(looks[2], looks[1]);
  EXPECT_NE(looks[3].find("page 100 of 101"), std::string::npos) << looks[3];
}

TEST_F(GatekeepTest, PrintsTheListWithoutPasswords) {
  make_file(1);
  EXPECT_EQ(run(std::string(kLogin) + "<altp><f10>y"), kGatekeepDone);
  // The dates are taken from the file's bytes at offset 91 of each record, so the expected text
  // does not depend on the time zone of the machine.
  EXPECT_EQ(printed_,
            "User Name                   Id        Valid  Level  Callback  Last Date\r\n"
            "=========                   ==        =====  =====  ========  =========\r\n"
            "                            ADMIN     Y      2      N         " + user_field(read(), 0, 91) + "\r\n"
            "USER 1                      U1        Y      0      N         " + user_field(read(), 1, 91) + "\r\n");
  EXPECT_EQ(printed_.find("SECRET"), std::string::npos);
}

TEST_F(GatekeepTest, TerminalClosingEndsTheEditorWithTheFileAsSaved) {
  make_file(1);
  const Bytes before = read();
  // run() closes the input after the last letter, so the terminal goes away with the form open and
  // its text unsaved.
  EXPECT_EQ(run(std::string(kLogin) + "<down><enter>half typed"), kGatekeepFailed);
  EXPECT_EQ(read(), before);
  GatekeepFile file(path());
  size_t count = 0;
  EXPECT_TRUE(file.user_count(count));  // not left locked
}

}  // namespace
}  // namespace quorin::security
