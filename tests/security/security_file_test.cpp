// QUORIN.SEC as both programs read and write it. The files are built and checked by the byte
// table of the format written out here, not by the program's own records.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config_file.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "platform/file_lock.h"
#include "security/gatekeep_file.h"
#include "security/login.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::security {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// --- the byte table -------------------------------------------------------------------------

struct Field {
  // The size counts the whole field, including the byte for the NUL: a text field of 9 holds eight
  // characters.
  size_t offset;
  size_t size;
};
constexpr size_t kHeader = 32;
constexpr size_t kRecord = 114;
// The fields lie end to end and fill the header: the count ends at 27 + 2 = 29, the version at 31
// and the reserved byte at 32. A changed size must move all the offsets after it.
constexpr Field kCreatorId{0, 9}, kCreatedTime{9, 9}, kCreatedDate{18, 9}, kUserCount{27, 2}, kVersion{29, 2},
    kHeaderReserved{31, 1};
// These also leave no gap, from the name at 0 to the reserved byte at 113, which ends at 114, the
// length of a record.
constexpr Field kName{0, 26}, kUserId{26, 9}, kPassword{35, 9}, kLevel{44, 2}, kCallback{46, 2},
    kCallbackNumber{48, 37}, kTotalTime{85, 4}, kTotalAccesses{89, 2}, kLastDate{91, 9}, kLastTime{100, 9},
    kMissed{109, 2}, kValid{111, 2}, kRecordReserved{113, 1};

// The total time of the third user, for example, is at 32 + 114 * 2 + 85 = 345.
size_t at_record(size_t i, Field f) { return kHeader + kRecord * i + f.offset; }

// Text up to its NUL; "<no NUL>" marks a field that lacks one.
std::string text_at(const Bytes& b, size_t offset, Field f) {
  std::string s;
  for (size_t i = 0; i < f.size; ++i) {
    // at() throws when the file is too short, so a cut file fails the test instead of giving stray
    // memory.
    const char c = static_cast<char>(b.at(offset + i));
    if (c == '\0') return s;
    s += c;
  }
  return s + "<no NUL>";
}
// Goes from the last byte down, as the low byte is stored first: for 310 the bytes are 54 and 1,
// and v becomes 1 and then 1 << 8 | 54 = 310. Testing before the decrement lets the unsigned index
// stop after 0.
uint32_t number_at(const Bytes& b, size_t offset, Field f) {
  uint32_t v = 0;
  for (size_t i = f.size; i-- > 0;) v = v << 8 | b.at(offset + i);
  return v;
}
std::string header_text(const Bytes& b, Field f) { return text_at(b, f.offset, f); }
uint32_t header_number(const Bytes& b, Field f) { return number_at(b, f.offset, f); }
std::string user_text(const Bytes& b, size_t i, Field f) { return text_at(b, at_record(i, f), f); }
uint32_t user_number(const Bytes& b, size_t i, Field f) { return number_at(b, at_record(i, f), f); }

// Fills the rest of the field with zeros, so no old text stays behind. A text as long as the field
// or longer is cut and leaves no NUL.
void put_text(Bytes& b, size_t offset, Field f, const std::string& s) {
  for (size_t i = 0; i < f.size; ++i) b.at(offset + i) = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}
// The reverse of number_at; bits that do not fit in the field are dropped.
void put_number(Bytes& b, size_t offset, Field f, uint32_t v) {
  for (size_t i = 0; i < f.size; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The defaults describe an ordinary user, so a row needs only name, ID and password; levels and
// lock-outs are written where a test is about them.
struct TestUser {
  std::string name, id, password, level = "0", valid = "Y";
  uint16_t missed = 0;
};

// A file of `users`, `count` in its header (all of them unless told), `slots` record slots.
Bytes file_bytes(const std::vector<TestUser>& users, int count = -1, uint16_t version = 310, size_t slots = 10) {
  // There are at least as many slots as users, and with ten the file has 32 + 1140 = 1172 bytes,
  // like one the program makes. A count below the number of users leaves real records behind the
  // end of the list.
  Bytes b(kHeader + kRecord * std::max(slots, users.size()), 0);
  put_text(b, kCreatorId.offset, kCreatorId, "ADMIN");
  put_number(b, kUserCount.offset, kUserCount, count < 0 ? static_cast<uint32_t>(users.size()) : static_cast<uint32_t>(count));
  put_number(b, kVersion.offset, kVersion, version);
  for (size_t i = 0; i < users.size(); ++i) {
    const TestUser& u = users[i];
    put_text(b, at_record(i, kName), kName, u.name);
    put_text(b, at_record(i, kUserId), kUserId, u.id);
    put_text(b, at_record(i, kPassword), kPassword, u.password);
    put_text(b, at_record(i, kLevel), kLevel, u.level);
    put_text(b, at_record(i, kCallback), kCallback, "N");
    put_text(b, at_record(i, kValid), kValid, u.valid);
    put_number(b, at_record(i, kMissed), kMissed, u.missed);
    put_text(b, at_record(i, kLastDate), kLastDate, "01/05/86");
  }
  return b;
}

// Builds the moment from local time, so the dates and times that the tests expect in the file hold
// in any time zone.
timespec local_moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime find out whether summer time applies; a fixed 0 would shift the hour on dates when
  // it does.
  t.tm_isdst = -1;
  return timespec{std::mktime(&t), 0};
}

class SecurityFileTest : public test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("security");
    dir_ = folder_.string();
    // check_security_file and check_login take no path and look in the home directory. It has to
    // name the same folder as path(), with the slash at the end, or the two programs would work on
    // different files.
    core::config_file_state().home_directory = dir_ + "/";
    set_now(2026, 3, 5, 9, 7, 3);
  }
  void TearDown() override {
    platform::reset_wall_clock_source();
    PcWorld::TearDown();
  }
  // Can be called again in the middle of a test to let time pass; the moment is copied into the
  // lambda, so it outlives this call.
  void set_now(int year, int month, int day, int hour, int minute, int second) {
    const timespec moment = local_moment(year, month, day, hour, minute, second);
    platform::set_wall_clock_source([moment] { return moment; });
  }
  std::string path() const { return dir_ + "/quorin.sec"; }
  void write(const Bytes& bytes) {
    std::ofstream out(path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes read() const { return read_file(path()); }
  static Bytes read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Gives 0 for a file that is missing, which cannot pass for 0600.
  unsigned mode() const {
    struct stat st{};
    return ::stat(path().c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  quorin::test::TempFolder folder_;
  std::string dir_;
};

// The position in this list is the record number the tests use: BOB is 1 and CAT is 2. Each
// password is P and the first letter of the name.
const std::vector<TestUser> kFive = {{"ANN", "ANN", "PA"}, {"BOB", "BOB", "PB"}, {"CAT", "CAT", "PC"},
                                     {"DAN", "DAN", "PD"}, {"EVE", "EVE", "PE"}};

// --- the new file ---------------------------------------------------------------------------

TEST_F(SecurityFileTest, NewFileHoldsTheHeaderAndTheAdministratorOnOnePage) {
  // Replaces the date set in SetUp with a day and month of one digit each, so that the leading
  // zeros show.
  set_now(2026, 1, 5, 9, 7, 3);
  GatekeepFile file(path());
  ASSERT_EQ(file.create("ADMIN", "SECRET", platform::dos_now()), CreateStatus::Created);
  const Bytes b = read();
  ASSERT_EQ(b.size(), 1172u);
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(header_text(b, kCreatorId), "ADMIN");
  EXPECT_EQ(header_text(b, kCreatedTime), "09:07:03");
  EXPECT_EQ(header_text(b, kCreatedDate), "01/05/26");  // two-digit year from 2000 on
  EXPECT_EQ(header_number(b, kUserCount), 1u);
  EXPECT_EQ(header_number(b, kVersion), 310u);
  EXPECT_EQ(header_number(b, kHeaderReserved), 0u);
  EXPECT_EQ(user_text(b, 0, kName), "");
  EXPECT_EQ(user_text(b, 0, kUserId), "ADMIN");
  EXPECT_EQ(user_text(b, 0, kPassword), "SECRET");
  EXPECT_EQ(user_text(b, 0, kLevel), "2");
  EXPECT_EQ(user_text(b, 0, kCallback), "N");
  EXPECT_EQ(user_text(b, 0, kCallbackNumber), "");
  EXPECT_EQ(user_number(b, 0, kTotalTime), 0u);
  EXPECT_EQ(user_number(b, 0, kTotalAccesses), 0u);
  EXPECT_EQ(user_text(b, 0, kLastDate), "01/05/26");
  EXPECT_EQ(user_text(b, 0, kLastTime), "09:07:03");
  EXPECT_EQ(user_number(b, 0, kMissed), 0u);
  EXPECT_EQ(user_text(b, 0, kValid), "Y");
  EXPECT_EQ(user_number(b, 0, kRecordReserved), 0u);
  // The nine slots after the administrator must be all zero, so nothing from memory gets into the
  // file.
  EXPECT_TRUE(std::all_of(b.begin() + kHeader + kRecord, b.end(), [](uint8_t c) { return c == 0; }));
}

TEST_F(SecurityFileTest, AdministratorIdLongerThanItsFieldIsCut) {
  GatekeepFile file(path());
  // Eleven letters go into a field of 9 bytes. Header and record must both keep the same eight, or
  // the creator would not match a user.
  ASSERT_EQ(file.create("ABCDEFGHIJK", "PW", platform::dos_now()), CreateStatus::Created);
  const Bytes b = read();
  EXPECT_EQ(header_text(b, kCreatorId), "ABCDEFGH");
  EXPECT_EQ(user_text(b, 0, kUserId), "ABCDEFGH");
}

TEST_F(SecurityFileTest, CreationInAFolderThatIsNotThereCannotOpenTheFile) {
  GatekeepFile file(dir_ + "/missing/quorin.sec");
  EXPECT_EQ(file.create("ADMIN", "PW", platform::dos_now()), CreateStatus::CannotCreate);
}

// --- the version check ----------------------------------------------------------------------

TEST_F(SecurityFileTest, VersionCheckOfBothPrograms) {
  struct Case {
    const char* name;
    int bytes;  // -1: no file; else the file cut to this many bytes (0 keeps it whole)
    uint16_t version;
    // What check_security_file returns: 2 for a file it accepts, 4 when there is none, and 16 both
    // for another version and for a file too short to hold the 32 bytes of header.
    int quorin;
    OpenStatus gatekeep;
    bool right_version;
  } cases[] = {
      {"310", 0, 310, 2, OpenStatus::Ok, true},       {"309", 0, 309, 16, OpenStatus::Ok, false},
      {"311", 0, 311, 16, OpenStatus::Ok, false},     {"missing", -1, 310, 4, OpenStatus::Missing, false},
      {"empty", 1, 310, 16, OpenStatus::NoHeader, false}, {"31 bytes", 31, 310, 16, OpenStatus::NoHeader, false},
      {"header only", 32, 310, 2, OpenStatus::Ok, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file, so the missing case does not find the one before it.
    fs::remove(path());
    if (c.bytes >= 0) {
      Bytes b = file_bytes(kFive, -1, c.version);
      // 0 already means the whole file, so 1 stands for the empty one.
      if (c.bytes > 0) b.resize(static_cast<size_t>(c.bytes == 1 ? 0 : c.bytes));
      write(b);
    }
    EXPECT_EQ(check_security_file(), c.quorin);
    SecurityHeader header{};
    GatekeepFile file(path());
    EXPECT_EQ(file.read_header(header), c.gatekeep);
    // GATEKEEP's read_header gives Ok for versions 309 and 311 too; comparing the version is left
    // to its caller. The header is looked at only when the read succeeded.
    if (c.gatekeep == OpenStatus::Ok) {
      EXPECT_EQ(header.version == kSecurityVersion, c.right_version);
    }
  }
}

TEST_F(SecurityFileTest, OpeningMakesTheFilePrivate) {
  write(file_bytes(kFive));
  // The file is opened up before each call, so the check at the start and the login have to close
  // it again each by itself.
  ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
  EXPECT_EQ(check_security_file(), 2);
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(::chmod(path().c_str(), 0666), 0);
  check_login("ANN", "PA");
  EXPECT_EQ(mode(), 0600u);
}

// --- logins ---------------------------------------------------------------------------------

TEST_F(SecurityFileTest, NineMissesLockTheUserAndTheTenthStillCounts) {
  write(file_bytes(kFive));
  // The count is written at every miss. Valid stays Y up to the eighth and turns to N with the
  // ninth.
  for (int i = 1; i <= 9; ++i) {
    EXPECT_FALSE(check_login("BOB", "WRONG"));
    const Bytes b = read();
    EXPECT_EQ(user_number(b, 1, kMissed), static_cast<uint32_t>(i));
    EXPECT_EQ(user_text(b, 1, kValid), i < 9 ? "Y" : "N");
  }
  // Even the right password is refused now. It counts as the tenth miss, and no access is added.
  EXPECT_FALSE(check_login("BOB", "PB"));
  const Bytes b = read();
  EXPECT_EQ(user_number(b, 1, kMissed), 10u);
  EXPECT_EQ(user_number(b, 1, kTotalAccesses), 0u);
  EXPECT_EQ(user_text(b, 1, kValid), "N");
}

TEST_F(SecurityFileTest, CorrectPasswordAfterFewerMissesResetsTheCount) {
  write(file_bytes(kFive));
  // Eight misses are one short of a lock-out, the most a user can have and still get in.
  for (int i = 0; i < 8; ++i) check_login("BOB", "WRONG");
  // ID and password match in small letters, and the state then holds the user as the file spells
  // it.
  ASSERT_TRUE(check_login("bob", "pb"));
  const Bytes b = read();
  EXPECT_EQ(user_number(b, 1, kMissed), 0u);
  EXPECT_EQ(user_number(b, 1, kTotalAccesses), 1u);
  EXPECT_EQ(field_text(security_state().current_user.user_id), "BOB");
}

TEST_F(SecurityFileTest, LoginsThatChangeNothingInTheFile) {
  std::vector<TestUser> users = kFive;
  users.push_back({"NOPW", "NOPW", ""});
  users.push_back({"GHOST", "GHOST", "PG"});
  // Seven records are written but the header counts six, so GHOST's ID and password are in the
  // file and must still not be found.
  write(file_bytes(users, 6));  // GHOST lies after the count: no user
  const Bytes before = read();
  struct Case {
    const char* id;
    const char* password;
  } cases[] = {{"NOBODY", "PA"}, {"", "PA"}, {"ANN", ""}, {"NOPW", ""}, {"GHOST", "PG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(check_login(c.id, c.password));
    EXPECT_EQ(read(), before);
  }
}

// A disk that takes no write, in a child of the test: a file size limit (SIGXFSZ left at its
// default, which kills a program that does not turn it into an error), the home on a file system
// that is full, or on one mounted read-only.
enum class Unwritable { SizeLimit, FullFileSystem, ReadOnlyFileSystem };
// An exit status that no step number below uses, so a machine that cannot run the case is told
// apart from a failure.
constexpr int kNoFileSystem = 77;

// Puts a 64 KiB tmpfs over `dir` in a mount namespace of the child's own, with `bytes` in it as
// quorin.sec; false when the machine gives no namespace.
bool file_system_of_its_own(const std::string& dir, const Bytes& bytes) {
  // Tries with the rights the child has; if they do not suffice, a user namespace of its own gives
  // it the right to mount.
  if (unshare(CLONE_NEWNS) != 0) {
    // Both IDs are read before the new user namespace is entered. Inside it they have no mapping
    // yet, and getuid would no longer give the outer ones.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without special rights the kernel accepts a gid_map only after setgroups has been denied, so
    // this line must come before it. Each temporary stream is closed at the end of its statement,
    // which puts the writes in this order.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // Makes the mounts private, so that the tmpfs does not spread to the namespace of the parent.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // The new file system hides what was in the folder, so the security file is written again inside
  // it.
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  std::ofstream(dir + "/quorin.sec", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return true;
}

void fill(const std::string& file) {
  FILE* filler = std::fopen(file.c_str(), "wb");
  if (filler == nullptr) return;
  const std::vector<char> block(4096, 'x');
  // Every block is flushed because fwrite alone only fills a buffer and would not yet notice that
  // the disk is full.
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

// Twelve misses and the right password on the disk, then the right password once it takes
// writes again. 0 when all went as it must, else the number of the step that did not.
int logins_on_an_unwritable_disk(Unwritable kind, const std::string& dir, const Bytes& bytes) {
  // The old limit is kept so it can be put back at the end. The returned numbers mean: 1 a wrong
  // password accepted, 2 the right one accepted without being counted, 3 the file changed, 4 a
  // stray copy, 5 the login refused afterwards, 6 not counted exactly once, 7 the remount failed.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const std::string filler = dir + "/filler";
  if (kind == Unwritable::SizeLimit) {
    rlimit small = old;
    // 600 bytes are less than the 1172 of the file, so no full copy can be written. Only the soft
    // limit is lowered, so the process may raise it again.
    small.rlim_cur = 600;
    setrlimit(RLIMIT_FSIZE, &small);
  } else if (!file_system_of_its_own(dir, bytes)) {
    return kNoFileSystem;
  } else if (kind == Unwritable::FullFileSystem) {
    fill(filler);
  } else if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return kNoFileSystem;
  }
  auto file_now = [&] {
    std::ifstream in(dir + "/quorin.sec", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  // Twelve misses are more than the nine that lock a user. Had any lasting count been kept, BOB
  // could not get in at step 5.
  for (int i = 0; i < 12; ++i) {
    if (check_login("BOB", "WRONG")) return 1;
  }
  if (check_login("BOB", "PB")) return 2;
  if (file_now() != bytes) return 3;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name != "quorin.sec" && name != "filler") return 4;  // a copy left behind
  }
  // Makes the disk writable again, each kind in its own way, before the last login.
  if (kind == Unwritable::SizeLimit) {
    setrlimit(RLIMIT_FSIZE, &old);
  } else if (kind == Unwritable::FullFileSystem) {
    fs::remove(filler);
  } else if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr) != 0) {
    return 7;
  }
  if (!check_login("BOB", "PB")) return 5;
  return user_number(file_now(), 1, kTotalAccesses) == 1 ? 0 : 6;
}

TEST_F(SecurityFileTest, ALoginThatCannotBeCountedIsRefused) {
  const Bytes before = file_bytes(kFive);
  const std::pair<Unwritable, const char*> kinds[] = {{Unwritable::SizeLimit, "file size limit"},
                                                      {Unwritable::FullFileSystem, "full file system"},
                                                      {Unwritable::ReadOnlyFileSystem, "read-only file system"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    // Written again for each kind because the child with the size limit works on this very folder,
    // and its last login is counted in the file. The other two have a file system of their own, so
    // the comparison at the end depends on one of them being last.
    write(before);
    // The limit and the mounts end with the child, so they cannot disturb the rest of the tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the destructors and exit handlers; with an ordinary exit the child would go on
    // into what belongs to the test program of the parent.
    if (child == 0) _exit(logins_on_an_unwritable_disk(kind, dir_, before));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A program killed by SIGXFSZ would end by a signal and fail here, so the limit must come back
    // to it as an error of the write.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kNoFileSystem) {
      std::printf("no mount namespace here: the %s is not tried\n", name);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(read(), before);  // the file systems were the children's alone
}

// What may lie at QUORIN.SEC's name instead of the file: none of it is read, waited on or
// changed, and each program says why.
TEST_F(SecurityFileTest, WhatIsNoRegularFileIsRefusedUnread) {
  // A good file with mode 0644 as the target of a link. Following the link would show in two ways:
  // a changed mode or a counted access.
  const std::string real = dir_ + "/real.sec";
  {
    const Bytes b = file_bytes(kFive);
    std::ofstream(real, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ::chmod(real.c_str(), 0644);
  }
  struct Case {
    const char* name;
    std::function<void()> make;
    OpenStatus status;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path().c_str(), 0600), 0); }, OpenStatus::NotRegular},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path()); }, OpenStatus::NotRegular},
      {"link to a good file", [&] { fs::create_symlink(real, path()); }, OpenStatus::NotRegular},
      {"folder", [&] { fs::create_directory(path()); }, OpenStatus::NotRegular},
      {"larger than any", [&] {
         write(file_bytes(kFive));
         // One byte over the limit is refused, and the end of the test reads a file of exactly
         // kMaxFileSize, so the two fix the boundary.
         fs::resize_file(path(), kMaxFileSize + 1);
       }, OpenStatus::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, since one of the cases leaves a folder under this name and the next has to start
    // clear.
    fs::remove_all(path());
    c.make();
    EXPECT_EQ(check_security_file(), kSecurityFileMissing);
    EXPECT_FALSE(check_login("ANN", "PA"));
    GatekeepFile file(path());
    SecurityHeader header{};
    EXPECT_EQ(file.read_header(header), c.status);
  }
  struct stat st{};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // not made private through the link
  EXPECT_EQ(user_number(read_file(real), 0, kTotalAccesses), 0u);
  // A file of the largest size there can be is still read.
  fs::remove_all(path());
  write(file_bytes(kFive));
  fs::resize_file(path(), kMaxFileSize);
  EXPECT_EQ(check_security_file(), kSecurityFileOk);
}

// SIGKILL cannot be held off: the copy it leaves is removed by the next program that takes the
// lock, and nothing else of a like name.
TEST_F(SecurityFileTest, ACopyAKilledWriterLeftIsRemovedByTheNextToTakeTheLock) {
  write(file_bytes(kFive));
  // Near misses of the name of a copy, ".quorin.sec." and six characters: one of five, one of
  // seven, one for another file, and one without the leading dot.
  const std::vector<std::string> kept = {".quorin.sec.short", ".quorin.sec.1234567", ".other.sec.AbC123",
                                         "quorin.sec.AbC123"};
  for (const std::string& name : kept) std::ofstream(dir_ + "/" + name) << "x";
  std::ofstream(dir_ + "/.quorin.sec.AbC123") << "ANN PA BOB PB";
  // The name fits the pattern with its six characters, but it is a folder and has to stay.
  fs::create_directory(dir_ + "/.quorin.sec.dir123");
  // An ordinary login takes the lock and so does the tidying; no other call is needed.
  ASSERT_TRUE(check_login("ANN", "PA"));
  EXPECT_FALSE(fs::exists(dir_ + "/.quorin.sec.AbC123"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/.quorin.sec.dir123"));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_ + "/" + name)) << name;
}

TEST_F(SecurityFileTest, LoginSetsTheSecurityLevel) {
  struct Case {
    const char* level;
    const char* valid;
    bool accepted;
    uint8_t security_level;
  } cases[] = {{"0", "Y", true, 0}, {"1", "Y", true, 1}, {"2", "Y", true, 2},
               {"", "Y", true, 0},  {"7", "Y", true, 0}, {"2", "y", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + "/" + c.valid);
    // Each case gets a new file with one user. The level in the state is set back as well, so a
    // value left by the case before cannot pass for a result. Only a capital Y counts as valid,
    // and a level of 7 gives 0.
    write(file_bytes({{"JOHN", "JOHN", "PW", c.level, c.valid}}));
    core::program_state().security_level = core::kSecurityNoRemoteUser;
    EXPECT_EQ(check_login("john", "pw"), c.accepted);
    EXPECT_EQ(core::program_state().security_level, c.security_level);
  }
}

TEST_F(SecurityFileTest, FieldsLackingTheirNulNeverMatchPastTheirWidth) {
  Bytes b = file_bytes(kFive);
  // Fills all nine bytes, so the ID runs straight into the password field. A comparison that did
  // not stop at the width of the field would read on into it.
  for (size_t i = 0; i < kUserId.size; ++i) b[at_record(0, kUserId) + i] = 'A';
  write(b);
  EXPECT_FALSE(check_login("AAAAAAAAA", "PA"));
  EXPECT_FALSE(check_login("AAAAAAAA", "PA"));  // a field without NUL is no ID of eight
  EXPECT_TRUE(check_login("BOB", "PB"));
}

TEST_F(SecurityFileTest, ShortFileHasOnlyTheUsersItHolds) {
  Bytes b = file_bytes(kFive, 5, 310, 5);
  // The header still says five users, but 32 + 342 + 50 = 424 bytes hold only three whole records.
  // DAN, the fourth, is not found, and the count given is 3.
  b.resize(kHeader + kRecord * 3 + 50);  // three whole users and part of a fourth
  write(b);
  EXPECT_FALSE(check_login("DAN", "PD"));
  EXPECT_TRUE(check_login("CAT", "PC"));
  GatekeepFile file(path());
  size_t count = 0;
  ASSERT_TRUE(file.user_count(count));
  EXPECT_EQ(count, 3u);
  Page page{};
  // The lines after the last whole user must come back empty, not filled from the cut record.
  ASSERT_TRUE(file.read_page(0, page, count));
  EXPECT_EQ(field_text(page[2].user_id), "CAT");
  EXPECT_EQ(field_text(page[3].user_id), "");
}

// --- the end of a call ----------------------------------------------------------------------

TEST_F(SecurityFileTest, EndOfCallAddsItsLength) {
  // Past midnight the end is smaller than the start: 23:59:30 is second 86370 and 00:00:30 is
  // second 30, so the length is 30 - 86370 + 86400 = 60. The plain case is 36000 - 32400 = 3600.
  struct Case {
    const char* name;
    uint32_t started;
    int hour, minute, second;
    uint32_t added;
    const char* date;
    const char* time;
  } cases[] = {
      {"past midnight", 23 * 3600 + 59 * 60 + 30, 0, 0, 30, 60, "03/06/26", "00:00:30"},
      {"one hour", 9 * 3600, 10, 0, 0, 3600, "03/06/26", "10:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = file_bytes(kFive);
    // Starts from a total that is not zero, so adding can be told from overwriting: 1060 and 4600
    // are expected.
    put_number(b, at_record(2, kTotalTime), kTotalTime, 1000);
    write(b);
    ASSERT_EQ(check_security_file(), 2);
    // The login chooses the user whose record end_login will update, so it has to come first. The
    // clock is then moved on to the next day.
    ASSERT_TRUE(check_login("CAT", "PC"));
    set_now(2026, 3, 6, c.hour, c.minute, c.second);
    end_login(c.started);
    const Bytes after = read();
    EXPECT_EQ(user_number(after, 2, kTotalTime), 1000 + c.added);
    EXPECT_EQ(user_text(after, 2, kLastDate), c.date);
    EXPECT_EQ(user_text(after, 2, kLastTime), c.time);
    EXPECT_EQ(user_number(after, 2, kTotalAccesses), 1u);
  }
}

TEST_F(SecurityFileTest, CallOnADirectConnectionStartsWhenItWasAnswered) {
  // The moment the call was answered wins when there is one; without it the second value is used.
  EXPECT_EQ(call_start_seconds(3600, 3700), 3600u);
  EXPECT_EQ(call_start_seconds(std::nullopt, 3700), 3700u);
}

// --- GATEKEEP's operations ------------------------------------------------------------------

TEST_F(SecurityFileTest, AdministratorLoginNeedsAValidLevelTwoUser) {
  // Each user fails in one way at most: LOW only by its level, OFF only by Valid. That shows which
  // condition refuses.
  write(file_bytes({{"A", "ADMIN", "PW", "2"}, {"B", "LOW", "PW", "1"}, {"C", "OFF", "PW", "2", "N"}}));
  GatekeepFile file(path());
  EXPECT_EQ(file.admin_login("ADMIN", "PW"), AdminLogin::Accepted);
  EXPECT_EQ(file.admin_login("ADMIN", "XX"), AdminLogin::Refused);
  EXPECT_EQ(file.admin_login("LOW", "PW"), AdminLogin::Refused);
  EXPECT_EQ(file.admin_login("OFF", "PW"), AdminLogin::Refused);
  EXPECT_EQ(file.admin_login("NOBODY", "PW"), AdminLogin::Refused);
}

TEST_F(SecurityFileTest, DeletingTheThirdOfFiveMovesTheOthersUp) {
  write(file_bytes(kFive));
  GatekeepFile file(path());
  UserRecord cat{};
  // Only the ID is filled in, which is enough for delete_user to find the user.
  set_field(cat.user_id, "CAT");
  ASSERT_TRUE(file.delete_user(2, cat));
  const Bytes b = read();
  EXPECT_EQ(header_number(b, kUserCount), 4u);
  const char* ids[] = {"ANN", "BOB", "DAN", "EVE"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(user_text(b, i, kUserId), ids[i]);
  // The file keeps its length; deleting frees a slot but does not cut the page.
  EXPECT_EQ(b.size(), 1172u);
}

TEST_F(SecurityFileTest, SavingUsers) {
  write(file_bytes(kFive));
  GatekeepFile file(path());
  UserRecord user = new_user(platform::dos_now());
  set_field(user.user_id, "BOB");
  // BOB is taken, so nothing may be added. The same record goes in below once its ID is free.
  EXPECT_EQ(file.add_user(user), SaveStatus::Duplicate);
  EXPECT_EQ(header_number(read(), kUserCount), 5u);

  set_field(user.user_id, "FAY");
  set_field(user.password, "PF");
  ASSERT_EQ(file.add_user(user), SaveStatus::Saved);
  Bytes b = read();
  EXPECT_EQ(header_number(b, kUserCount), 6u);
  EXPECT_EQ(user_text(b, 5, kUserId), "FAY");
  EXPECT_EQ(user_text(b, 5, kLastDate), "03/05/26");

  // An existing user keeps its own ID without counting as a duplicate of itself.
  UserRecord bob{};
  // A field of offset 0 and size 0 gives the start of the record, 32 + 114 = 146, and the whole
  // 114 bytes are copied from there.
  std::memcpy(&bob, b.data() + at_record(1, {0, 0}), kRecord);
  UserRecord robert = bob;
  set_field(robert.name, "ROBERT");
  // save_changes gets the user as read and as wanted. Here only the name differs, so the count
  // stays at six.
  ASSERT_EQ(file.save_changes(1, bob, robert), SaveStatus::Saved);
  b = read();
  EXPECT_EQ(user_text(b, 1, kName), "ROBERT");
  EXPECT_EQ(header_number(b, kUserCount), 6u);
}

// GATEKEEP's page was read before the host counted a lock-out and a call: the edit writes only
// the field the operator changed.
TEST_F(SecurityFileTest, AnEditKeepsWhatTheHostCountedMeanwhile) {
  write(file_bytes(kFive));
  GatekeepFile file(path());
  Page page{};
  size_t count = 0;
  ASSERT_TRUE(file.read_page(0, page, count));
  // The page in memory is now out of date: it still shows BOB valid and with no misses. Writing
  // his whole record back would undo the lock-out.
  for (int i = 0; i < 9; ++i) check_login("BOB", "WRONG");
  ASSERT_TRUE(check_login("CAT", "PC"));
  UserRecord bob = page[1];
  set_field(bob.name, "ROBERT");
  ASSERT_EQ(file.save_changes(1, page[1], bob), SaveStatus::Saved);
  UserRecord cat = page[2];
  set_field(cat.password, "NEW");
  ASSERT_EQ(file.save_changes(2, page[2], cat), SaveStatus::Saved);
  Bytes b = read();
  EXPECT_EQ(user_text(b, 1, kName), "ROBERT");
  EXPECT_EQ(user_number(b, 1, kMissed), 9u);
  EXPECT_EQ(user_text(b, 1, kValid), "N");
  EXPECT_EQ(user_text(b, 2, kPassword), "NEW");
  EXPECT_EQ(user_number(b, 2, kTotalAccesses), 1u);

  // The operator who sees the lock-out and lets the user in again writes Valid.
  ASSERT_TRUE(file.read_page(0, page, count));
  // The page was read again just before, so the old record has N and the Y is a change. With the
  // first page both would say Y, and there would be nothing to write.
  UserRecord unlocked = page[1];
  set_field(unlocked.valid, "Y");
  ASSERT_EQ(file.save_changes(1, page[1], unlocked), SaveStatus::Saved);
  b = read();
  EXPECT_EQ(user_text(b, 1, kValid), "Y");
  EXPECT_EQ(user_text(b, 1, kName), "ROBERT");
}

// Two GATEKEEPs on one file, each with the page it read at the start.
TEST_F(SecurityFileTest, TwoEditorsFindTheirUsersByIdInTheFileAsItIs) {
  write(file_bytes({{"ADMIN", "ADMIN", "PA", "2"}, {"ZERO", "ZERO", "P0"}, {"ONE", "ONE", "P1"},
                    {"TWO", "TWO", "P2"}, {"CALLBACK USER", "CB", "P3"}}));
  GatekeepFile a(path());
  GatekeepFile b(path());
  Page shown{};
  size_t count = 0;
  ASSERT_TRUE(a.read_page(0, shown, count));
  ASSERT_TRUE(b.delete_user(1, shown[1]));  // B deletes ZERO
  ASSERT_TRUE(a.delete_user(3, shown[3]));  // A deletes TWO, shown on line 3
  Bytes now = read();
  ASSERT_EQ(header_number(now, kUserCount), 3u);
  EXPECT_EQ(user_text(now, 0, kUserId), "ADMIN");
  EXPECT_EQ(user_text(now, 1, kUserId), "ONE");
  EXPECT_EQ(user_text(now, 2, kUserId), "CB");

  // A's edits from the same old page: ONE moved up a line; TWO and ZERO are gone, and deleting
  // them again changes nothing.
  UserRecord one = shown[2];
  set_field(one.name, "UNO");
  EXPECT_EQ(a.save_changes(2, shown[2], one), SaveStatus::Saved);
  now = read();
  EXPECT_EQ(user_text(now, 1, kName), "UNO");
  EXPECT_EQ(user_text(now, 2, kName), "CALLBACK USER");
  UserRecord two = shown[3];
  set_field(two.name, "DOS");
  EXPECT_EQ(a.save_changes(3, shown[3], two), SaveStatus::Gone);
  // Deleting someone already gone counts as done and returns true, while an edit of such a user
  // reports Gone.
  EXPECT_TRUE(a.delete_user(1, shown[1]));
  EXPECT_EQ(read(), now);

  // An ID changed to one another user has is refused.
  UserRecord clash = shown[2];
  set_field(clash.user_id, "CB");
  EXPECT_EQ(a.save_changes(2, shown[2], clash), SaveStatus::Duplicate);
  EXPECT_EQ(read(), now);
}

TEST_F(SecurityFileTest, TenthUserStartsNoPageButTheEleventhWritesAWholeOne) {
  std::vector<TestUser> users;
  for (int i = 0; i < 10; ++i) users.push_back({"U", "U" + std::to_string(i), "P"});
  write(file_bytes(users));
  // Ten users fill the ten slots, so the file has no room for another without growing.
  ASSERT_EQ(read().size(), 1172u);
  GatekeepFile file(path());
  UserRecord user = new_user(platform::dos_now());
  set_field(user.user_id, "NEW");
  set_field(user.password, "P");
  ASSERT_EQ(file.add_user(user), SaveStatus::Saved);
  const Bytes b = read();
  // The file grows by a whole page of ten slots, 1140 bytes, to 2312, although only one of them is
  // used.
  EXPECT_EQ(b.size(), 32u + 2 * 1140);
  EXPECT_EQ(user_text(b, 10, kUserId), "NEW");
  EXPECT_EQ(header_number(b, kUserCount), 11u);
}

TEST_F(SecurityFileTest, AFailedWriteLeavesTheOldFile) {
  write(file_bytes(kFive));
  const Bytes before = read();
  GatekeepFile file(path());
  UserRecord user = new_user(platform::dos_now());
  set_field(user.user_id, "FAY");
  set_field(user.password, "PF");
  // A limit on the size of files written stands in for a full disk.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ would end the test program. Ignored, it leaves the write to fail with an
  // error, which is what this test needs.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 600;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  UserRecord ann{};
  set_field(ann.user_id, "ANN");
  // The results are only stored here and checked after the limit and the handler are back. An
  // ASSERT that returned in between would leave both in place for the tests that follow.
  const SaveStatus status = file.add_user(user);
  const bool deleted = file.delete_user(0, ann);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, SaveStatus::WriteFailed);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(read(), before);
  // A save that failed must not leave its unfinished copy in the folder either.
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "quorin.sec");
}

TEST_F(SecurityFileTest, ALoginWaitsWhileTheOtherProgramHoldsTheFile) {
  write(file_bytes(kFive));
  // Holds the same lock a program takes, so the login in the thread has to wait for it.
  platform::FileLock held;
  ASSERT_TRUE(held.lock(path()));
  std::atomic<bool> done = false;
  std::thread login([&] {
    check_login("ANN", "PA");
    done = true;
  });
  // Gives the thread time to reach the lock. A slow machine can only make this check weaker, not
  // make it fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  // The holder replaces the file, as a save does; the waiting login must see the new copy.
  Bytes b = file_bytes(kFive);
  put_number(b, at_record(0, kTotalAccesses), kTotalAccesses, 41);
  {
    const std::string temp = dir_ + "/replacement";
    std::ofstream out(temp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // Closed before the rename so that all the bytes are in the file when it takes the name.
    out.close();
    // The name now belongs to a different file from the one that was locked. A login that went on
    // with the old one would count in a copy nobody reads.
    fs::rename(temp, path());
  }
  held.unlock();
  login.join();
  // 41 was written only into the replacement, so 42 shows that the login read the new file after
  // it got the lock; the old one would have given 1.
  EXPECT_EQ(user_number(read(), 0, kTotalAccesses), 42u);
}

}  // namespace
}  // namespace quorin::security
