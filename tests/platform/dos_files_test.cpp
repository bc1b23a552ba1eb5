/*
 * Exercises the DOS-style file layer on a real host file system: wildcard matching, 8.3 aliases,
 * path and drive resolution, directory search, packed dates and times, and atomic rewriting. The
 * fixture gives each test a fresh scratch directory as current directory with no drive mapped, and
 * puts the process state back afterwards. Tests usually create files under their host names with
 * plain streams, reach them through DOS names, and then check the result on the host side, so that
 * an error in the layer cannot hide itself.
 */
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "support/temp_folder.h"

namespace quorin::platform {
namespace {

namespace fs = std::filesystem;

// A scratch directory that is the current directory during a test, with no drive mapped.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quorin::test::TempFolder("dosfiles");
    // The canonical path has its symbolic links resolved, as the system reports the current
    // directory, so a plain string comparison with dos_current_directory() works.
    dir_ = fs::canonical(folder_.path()).string();
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string var = std::string("QUORIN_DRIVE_") + letter;
      // Just the variables that were set get an entry, which lets TearDown tell an unset variable
      // from one to restore.
      if (const char* v = std::getenv(var.c_str())) saved_env_[var] = v;
      unsetenv(var.c_str());
    }
    reset_dos_files();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    std::error_code ec;
    // A test that stops early may leave the directory read-only. The error code overload keeps a
    // failure here from throwing out of TearDown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Clears every letter first, because a test may have set one that was not set before, and then
    // restores the saved ones.
    for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv((std::string("QUORIN_DRIVE_") + letter).c_str());
    for (const auto& [var, value] : saved_env_) setenv(var.c_str(), value.c_str(), 1);
  }

  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  void write(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  // Takes over the stream and closes it, so callers must not use f again. It must not be null.
  static std::string read_all(FILE* f) {
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  // Goes round the DOS layer: the name must match the host's spelling exactly, and a file that
  // cannot be opened reads as an empty string.
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
  fs::path old_cwd_;
  std::map<std::string, std::string> saved_env_;
};

// --- wildcards and 8.3 names ---------------------------------------------------------------

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(DosWildcard, MatchesAsDosDoes) {
  // Name and extension are matched apart from each other. "AB?" matches AB since a final ? may
  // stand for nothing, but in "A?B" the ? takes the B and leaves nothing for the pattern's own B.
  const WildcardCase cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},  // no dot, still matched
      {"*", "README", true},
      {"*", "README.TXT", false},  // an empty extension part matches only no extension
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"*.TXT", "readme.txt", true},
      {"*.TXT", "README.DOC", false},
      {"R*.T*", "README.TXT", true},
      {"*ME.TXT", "README.DOC", false},
      {"*ME.TXT", "ANY.TXT", true},  // a star fills its part; what follows it is ignored
      {"?????.*", "READ.ME", true},  // ? matches nothing at the end of a part
      {"?????.*", "README.TXT", false},
      {"AB?", "AB", true},
      {"A?B", "AB", false},
      {"FILE.T?T", "FILE.TXT", true},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},  // cut to 8.3 as DOS cuts it
      {"QUORIN.SEC", "QUORIN.SEC", true},
      {"QUORIN.SEC", "QUORIN.SE", false},
      {"*.??", "A.B", true},
      {"*.??", "A.BCD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

std::map<std::string, std::string> short_names_of(std::vector<std::string> names) {
  // Alias numbers depend on the order of the names, so sorting makes them the same whatever order
  // a test lists its names in.
  std::sort(names.begin(), names.end());
  std::map<std::string, std::string> out;
  // Turns the pairs round to look up by long name, which is unique, so that expectations read from
  // the host name to its alias.
  for (const auto& [short_name, long_name] : dos_short_names(names)) out[long_name] = short_name;
  return out;
}

TEST(DosShortNames, LongNamesGetNumberedAliases) {
  // An alias keeps up to six characters of the name before ~1. The extension comes from after the
  // last dot, so archive.tar.gz gives ARCHIV~1.GZ. A name that loses a character gets a number
  // even when it is short enough, as x+y.c does with XY~1.C.
  const auto names = short_names_of({"README.TXT", "readme.txt", "a b.txt", "archive.tar.gz", "my long name.txt",
                                     "my longer name.txt", ".profile", "notes", "Very Long Name", "x+y.c", "café.txt",
                                     "+++", "trail."});
  const std::map<std::string, std::string> expected = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "README~1.TXT"},  // same 8.3 name as the one before it in sorted order
      {"a b.txt", "AB~1.TXT"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"my long name.txt", "MYLONG~1.TXT"},
      {"my longer name.txt", "MYLONG~2.TXT"},
      {".profile", "PROFIL~1"},
      {"notes", "NOTES"},
      {"Very Long Name", "VERYLO~1"},
      {"x+y.c", "XY~1.C"},
      {"café.txt", "CAF~1.TXT"},
      {"+++", "_~1"},
      {"trail.", "TRAIL~1"},
  };
  EXPECT_EQ(names, expected);
}

TEST(DosShortNames, AliasesAvoidRealNamesAndShortenForBigNumbers) {
  // The first file already bears the alias that the second would get, so the second has to move on
  // to ~2.
  std::vector<std::string> many = {"MYLONG~1.TXT", "my long name.txt"};
  // The leading zero makes byte order agree with number order, so longname10 is the tenth to be
  // numbered. Its two-digit number costs the stem one more letter, LONGN~10 instead of LONGNA~9,
  // to stay within eight characters.
  for (int i = 1; i <= 10; ++i) many.push_back("longname" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".text");
  const auto names = short_names_of(many);
  EXPECT_EQ(names.at("MYLONG~1.TXT"), "MYLONG~1.TXT");
  EXPECT_EQ(names.at("my long name.txt"), "MYLONG~2.TXT");
  EXPECT_EQ(names.at("longname01.text"), "LONGNA~1.TEX");
  EXPECT_EQ(names.at("longname09.text"), "LONGNA~9.TEX");
  EXPECT_EQ(names.at("longname10.text"), "LONGN~10.TEX");
}

// --- path resolution and opening -----------------------------------------------------------

TEST_F(DosFilesTest, ExistingComponentsResolveInAnyCaseAndThroughAliases) {
  write("quorin.sec", "sec");
  write("Sub/Data.BIN", "bin");
  write("my long file.txt", "long");
  struct Case {
    const char* dos_path;
    const char* content;
  } cases[] = {
      {"QUORIN.SEC", "sec"},
      {"sub\\DATA.bin", "bin"},
      {"SUB/data.BIN", "bin"},
      {".\\sub\\..\\Quorin.Sec", "sec"},
      {"MYLONG~1.TXT", "long"},
      {"mylong~1.txt", "long"},
  };
  for (const auto& c : cases) {
    FILE* f = dos_fopen(c.dos_path, "rb");
    ASSERT_NE(f, nullptr) << c.dos_path;
    EXPECT_EQ(read_all(f), c.content) << c.dos_path;
  }
  // Mixes the host's slashes with DOS backslashes in one absolute path; the result must carry the
  // spelling found on disk.
  const std::string absolute = dir_ + "\\SUB\\DATA.BIN";
  EXPECT_EQ(resolve_dos_path(absolute), path("Sub/Data.BIN"));
}

TEST_F(DosFilesTest, ExactCaseWinsThenFirstInSortedOrder) {
  // Needs a case-sensitive file system, where these are three separate files; elsewhere each write
  // would replace the one before.
  write("dup.txt", "lower");
  write("DUP.TXT", "upper");
  write("Dup.txt", "mixed");
  EXPECT_EQ(read_all(dos_fopen("dup.txt", "rb")), "lower");
  EXPECT_EQ(read_all(dos_fopen("Dup.txt", "rb")), "mixed");
  EXPECT_EQ(read_all(dos_fopen("dUP.TXT", "rb")), "upper");  // "DUP.TXT" sorts first
}

TEST_F(DosFilesTest, NewFilesKeepTheirCaseAndExistingOnesAreReused) {
  write("Sub/old.cnf", "old");
  // The existing folder is found in its own spelling, Sub, while the new last component keeps the
  // case the caller gave.
  FILE* f = dos_fopen("SUB\\NEWFILE.TXT", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(path("Sub/NEWFILE.TXT")));

  // Writing through another spelling must truncate the existing file; a second file beside it
  // would leave the old contents in place.
  f = dos_fopen("sub\\OLD.CNF", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(read("Sub/old.cnf"), "new");
  EXPECT_FALSE(fs::exists(path("Sub/OLD.CNF")));
}

TEST_F(DosFilesTest, MissingPathsDirectoriesAndUnreadyDrivesFail) {
  write("Sub/a.txt", "a");
  // Cleared so that the ENOENT below must come from this call and not from an earlier one.
  errno = 0;
  // Opening for writing does not create missing folders.
  EXPECT_EQ(dos_fopen("NOPE\\X.TXT", "wb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos_fopen("missing.txt", "rb"), nullptr);
  EXPECT_EQ(dos_fopen("SUB", "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  // R: has no QUORIN_DRIVE_R: not ready, like a missing path.
  EXPECT_EQ(dos_fopen("R:\\SUB\\A.TXT", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(dos_exists("r:\\"));
  EXPECT_FALSE(dos_delete("R:\\SUB\\A.TXT"));
  EXPECT_FALSE(write_file_atomically("R:\\NEW.TXT", {}));
}

TEST_F(DosFilesTest, DrivePrefixMapsToItsDirectory) {
  write("drive/Files/quorin.cnf", "cnf");
  setenv("QUORIN_DRIVE_Q", path("drive").c_str(), 1);
  EXPECT_EQ(read_all(dos_fopen("Q:\\FILES\\QUORIN.CNF", "rb")), "cnf");
  EXPECT_EQ(read_all(dos_fopen("q:files/quorin.cnf", "rb")), "cnf");  // relative to Q's root: not on Q
  // The scratch directory lies above the folder of Q, on no mapped drive, so it is reported as a
  // host path.
  EXPECT_EQ(dos_current_directory(), dir_);

  fs::current_path(path("drive/Files"));
  // Inside a mapped folder the answer turns into a drive path, with the folder names spelled as on
  // disk.
  EXPECT_EQ(dos_current_directory(), "Q:\\Files");
  EXPECT_EQ(read_all(dos_fopen("Q:QUORIN.CNF", "rb")), "cnf");      // relative to the current directory on Q
  EXPECT_EQ(read_all(dos_fopen("\\FILES\\QUORIN.CNF", "rb")), "cnf");  // the root of the current drive

  fs::current_path(path("drive"));
  // The root of a drive keeps its backslash, since "Q:" alone would mean the current directory on
  // Q.
  EXPECT_EQ(dos_current_directory(), "Q:\\");
}

TEST_F(DosFilesTest, Delete) {
  write("quorin.sec", "sec");
  write("other.txt", "o");
  EXPECT_TRUE(dos_delete("quorin.sec"));
  // A second delete finds nothing and reports failure, not success.
  EXPECT_FALSE(dos_delete("quorin.sec"));
  EXPECT_FALSE(dos_exists("QUORIN.SEC"));
  EXPECT_TRUE(dos_exists("OTHER.TXT"));
}

// --- directory search ----------------------------------------------------------------------

std::vector<std::string> found_names(DosSearch& search, const char* pattern, uint8_t attrs) {
  std::vector<std::string> out;
  FoundFile f;
  // Both calls return false when nothing is left, so a search without any match skips the loop
  // body and gives an empty list.
  for (bool ok = search.first(pattern, attrs, f); ok; ok = search.next(f)) out.emplace_back(f.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(DosFilesTest, SearchFiltersByAttributes) {
  write("quorin.sec", "s");
  write("README.TXT", "r");
  write("notes", "n");
  write(".hidden", "h");
  write("my long file.txt", "l");
  write("Sub/inner.txt", "i");
  // A pipe is neither a file nor a directory, and none of the searches below may report it.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  DosSearch s;
  using V = std::vector<std::string>;
  EXPECT_EQ(found_names(s, "*.*", 0), (V{"MYLONG~1.TXT", "NOTES", "QUORIN.SEC", "README.TXT"}));
  // Attribute bits widen a search: ordinary files are still found, and directories join them.
  EXPECT_EQ(found_names(s, "*.*", kAttrDirectory), (V{"MYLONG~1.TXT", "NOTES", "QUORIN.SEC", "README.TXT", "SUB"}));
  EXPECT_EQ(found_names(s, "*.*", kAttrHidden), (V{"HIDDEN~1", "MYLONG~1.TXT", "NOTES", "QUORIN.SEC", "README.TXT"}));
  EXPECT_EQ(found_names(s, "*.TXT", 0), (V{"MYLONG~1.TXT", "README.TXT"}));
  EXPECT_EQ(found_names(s, "sub\\*.*", 0), (V{"INNER.TXT"}));
  EXPECT_EQ(found_names(s, "*.XYZ", 0), V{});
  EXPECT_EQ(found_names(s, "nodir\\*.*", 0), V{});
  // A name without wildcards is looked up like any path, long names included.
  EXPECT_EQ(found_names(s, "my long file.txt", 0), V{"MYLONG~1.TXT"});
  EXPECT_EQ(found_names(s, "Quorin.Sec", 0), V{"QUORIN.SEC"});
  // The attribute filter applies to an exact name as well, so a directory stays unfound until it
  // is asked for.
  EXPECT_EQ(found_names(s, "SUB", 0), V{});
  EXPECT_EQ(found_names(s, "SUB", kAttrDirectory), V{"SUB"});

  FoundFile f;
  ASSERT_TRUE(s.first("SUB", kAttrDirectory, f));
  EXPECT_EQ(f.attribute, kAttrDirectory);
  ASSERT_TRUE(s.first("*.*", kAttrHidden, f));
  EXPECT_EQ(f.attribute, kAttrHidden);
  // f.name holds the alias HIDDEN~1, while the search object still knows the name on disk.
  EXPECT_EQ(s.long_name(), ".hidden");
}

TEST_F(DosFilesTest, FoundEntriesCarrySizeTimeAndAClearedName) {
  write("data.bin", std::string(1234, 'x'));
  // The seconds are even because packed times count in steps of two; an odd value would not come
  // back the same.
  ASSERT_TRUE(set_file_time("DATA.BIN", dos_date(2001, 9, 8), dos_time(7, 6, 4)));
  chmod(path("data.bin").c_str(), 0444);
  FoundFile f;
  // Filled with junk so that the zero bytes checked after the name must have been written by the
  // search.
  std::memset(f.name, 'X', sizeof f.name);
  ASSERT_TRUE(find_first("*.BIN", 0, f));  // read-only files are ordinary files
  EXPECT_EQ(std::string(f.name), "DATA.BIN");
  for (size_t i = std::strlen(f.name); i < sizeof f.name; ++i) EXPECT_EQ(f.name[i], '\0');
  EXPECT_EQ(f.size, 1234u);
  EXPECT_EQ(f.date, dos_date(2001, 9, 8));
  EXPECT_EQ(f.time, dos_time(7, 6, 4));
  EXPECT_EQ(f.attribute, kAttrReadOnly);
  std::memset(f.name, 'X', sizeof f.name);
  // The end of a search clears the name too, so stale text from the last hit cannot be taken for
  // another one.
  EXPECT_FALSE(find_next(f));
  EXPECT_EQ(f.name[0], '\0');
}

TEST_F(DosFilesTest, FoundNamesOpenTheirLongFiles) {
  // Picked to collide: two names shorten to MYLONG and two to README, so a wrong alias number
  // would open the neighbour's file.
  const std::vector<std::string> longs = {"my long name.txt", "my longer name.txt", "readme.txt", "README.TXT",
                                          "x+y.c", "archive.tar.gz"};
  // Each file contains its own long name, so the contents tell which file an alias really opened.
  for (const auto& n : longs) write("dl/" + n, n);
  DosSearch s;
  FoundFile f;
  std::vector<std::string> opened;
  for (bool ok = s.first("DL\\*.*", 0, f); ok; ok = s.next(f)) {
    FILE* file = dos_fopen(std::string("dl\\") + f.name, "rb");
    ASSERT_NE(file, nullptr) << f.name;
    const std::string content = read_all(file);
    // Search and open must number the aliases alike, or a name just found would lead to another
    // file.
    EXPECT_EQ(content, s.long_name()) << f.name;
    opened.push_back(content);
  }
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> expected = longs;
  std::sort(expected.begin(), expected.end());
  // Comparing the full sorted lists shows that no file was left out and none was found twice.
  EXPECT_EQ(opened, expected);
}

TEST_F(DosFilesTest, TwoSearchesRunSideBySide) {
  write("a.txt", "");
  write("b.txt", "");
  write("c.dat", "");
  write("d.dat", "");
  // The calls are interleaved on purpose: a position shared between the two objects would make one
  // search skip or end early.
  DosSearch txt;
  DosSearch dat;
  FoundFile ft;
  FoundFile fd;
  ASSERT_TRUE(txt.first("*.TXT", 0, ft));
  ASSERT_TRUE(dat.first("*.DAT", 0, fd));
  EXPECT_STREQ(ft.name, "A.TXT");
  EXPECT_STREQ(fd.name, "C.DAT");
  ASSERT_TRUE(txt.next(ft));
  ASSERT_TRUE(dat.next(fd));
  EXPECT_STREQ(ft.name, "B.TXT");
  EXPECT_STREQ(fd.name, "D.DAT");
  EXPECT_FALSE(txt.next(ft));
  EXPECT_FALSE(dat.next(fd));
}

// --- dates and times -----------------------------------------------------------------------

TEST(DosClock, PackedDatesAndTimes) {
  // The year counts from 1980 in the bits from 9 up, the month starts at bit 5 and the day at bit
  // 0, so this is 0 + 32 + 1 = 33 = 0x21.
  EXPECT_EQ(dos_date(1980, 1, 1), 0x0021);
  EXPECT_EQ(dos_date(2024, 2, 29), ((2024 - 1980) << 9) | (2 << 5) | 29);
  EXPECT_EQ(dos_time(23, 59, 58), (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(dos_time(1, 2, 3), dos_time(1, 2, 2));  // two-second steps
  // Seven bits of year reach from 1980 to 1980 + 127 = 2107. Dates outside are moved to the
  // nearest end, month and day included.
  EXPECT_EQ(dos_date(1975, 6, 6), dos_date(1980, 1, 1));
  EXPECT_EQ(dos_date(2200, 6, 6), dos_date(2107, 12, 31));

  const DosDate d = unpack_dos_date(dos_date(2024, 2, 29));
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  // Weekdays count from Sunday as 0.
  EXPECT_EQ(d.weekday, 4);  // a Thursday
  EXPECT_EQ(unpack_dos_date(dos_date(1980, 1, 1)).weekday, 2);
  const DosTime t = unpack_dos_time(dos_time(13, 45, 59));
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  // 59 was stored as 29 two-second steps, which gives 58 back.
  EXPECT_EQ(t.second, 58);

  EXPECT_EQ(unpack_local_time(dos_date(2023, 2, 29), 0), -1);
  // Packed by hand: month 13 fits the four-bit field but is no month, so the conversion must
  // refuse it.
  EXPECT_EQ(unpack_local_time((1 << 9) | (13 << 5) | 1, 0), -1);
  // Time zero lies before 1980 in every time zone, so it is raised to the first DOS date at
  // midnight.
  const PackedDateTime early = pack_local_time(0);
  EXPECT_EQ(early.date, dos_date(1980, 1, 1));
  EXPECT_EQ(early.time, 0);
}

TEST(DosClock, NowComesFromTheInstalledSource) {
  std::tm local{};
  // struct tm counts years from 1900 and months from 0, so 11 is December.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  // Lets mktime work out whether daylight saving applies, so the local hour survives the round
  // trip in any time zone.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  set_wall_clock_source([t] { return timespec{t, 990'000'000}; });
  const DosDateTime now = dos_now();
  // Put back at once, since the installed source would otherwise serve later calls as well, such
  // as the real date read at the end.
  reset_wall_clock_source();
  EXPECT_EQ(now.date.year, 2024);
  EXPECT_EQ(now.date.month, 12);
  EXPECT_EQ(now.date.day, 31);
  EXPECT_EQ(now.date.weekday, 2);  // a Tuesday
  EXPECT_EQ(now.time.hour, 23);
  EXPECT_EQ(now.time.minute, 59);
  // The clock keeps odd seconds, unlike a packed file time, and 990,000,000 nanoseconds give 99
  // hundredths.
  EXPECT_EQ(now.time.second, 59);
  EXPECT_EQ(now.time.hundredths, 99);
  EXPECT_GE(dos_get_date().year, 2024);  // the real clock again
}

TEST_F(DosFilesTest, FileTimesRoundTripThroughRealFiles) {
  write("stamp.txt", "x");
  const uint16_t date = dos_date(2024, 2, 29);
  const uint16_t time = dos_time(13, 45, 58);
  ASSERT_TRUE(set_file_time("STAMP.TXT", date, time));
  uint16_t d = 0;
  uint16_t t = 0;
  ASSERT_TRUE(get_file_time("stamp.TXT", d, t));
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);
  struct stat st{};
  // Asks the system directly, because a conversion error made alike in setting and getting would
  // cancel out above.
  ASSERT_EQ(stat(path("stamp.txt").c_str(), &st), 0);
  std::tm local{};
  localtime_r(&st.st_mtim.tv_sec, &local);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_sec, 58);

  // Through an open stream: buffered bytes go out first, so closing does not move the time.
  FILE* f = dos_fopen("STAMP.TXT", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("more", f);
  ASSERT_TRUE(set_file_time(f, dos_date(1999, 12, 31), dos_time(23, 59, 58)));
  ASSERT_TRUE(get_file_time(f, d, t));
  std::fclose(f);
  // Read again by name after the close, when a late flush of "more" would have changed the time.
  ASSERT_TRUE(get_file_time("STAMP.TXT", d, t));
  EXPECT_EQ(d, dos_date(1999, 12, 31));
  EXPECT_EQ(t, dos_time(23, 59, 58));
  EXPECT_EQ(read("stamp.txt"), "xmore");

  EXPECT_FALSE(set_file_time("STAMP.TXT", dos_date(2024, 13, 1), 0));
  EXPECT_FALSE(get_file_time("MISSING.TXT", d, t));
}

// --- atomic rewrite ------------------------------------------------------------------------

std::span<const uint8_t> bytes_of(const std::string& s) {
  // The span only points into s. A temporary string lives to the end of the full call, so the
  // result may be passed on directly but not kept.
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST_F(DosFilesTest, AtomicRewriteReplacesTheFileAndKeepsItsMode) {
  ASSERT_TRUE(write_file_atomically("NEW.CNF", bytes_of("fresh")));
  EXPECT_EQ(read("NEW.CNF"), "fresh");

  write("quorin.cnf", "old contents");
  chmod(path("quorin.cnf").c_str(), 0640);
  // Called without a mode, the rewrite must carry over the 0640 of the old file.
  ASSERT_TRUE(write_file_atomically("QUORIN.CNF", bytes_of("new")));
  EXPECT_EQ(read("quorin.cnf"), "new");
  EXPECT_EQ(fs::status(path("quorin.cnf")).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
  EXPECT_EQ(listing(), (std::vector<std::string>{"NEW.CNF", "quorin.cnf"}));  // no temporary left

  write("quorin.sec", "s");
  // A mode given by the caller wins over the one the existing file has.
  ASSERT_TRUE(write_file_atomically("QUORIN.SEC", bytes_of("secret"), 0600));
  EXPECT_EQ(fs::status(path("quorin.sec")).permissions() & fs::perms::all, static_cast<fs::perms>(0600));

  // Through a link the file it names is rewritten and the link stays.
  write("real/target.dir", "t");
  fs::create_symlink(path("real/target.dir"), path("link.dir"));
  ASSERT_TRUE(write_file_atomically("LINK.DIR", bytes_of("via link")));
  EXPECT_TRUE(fs::is_symlink(path("link.dir")));
  EXPECT_EQ(read("real/target.dir"), "via link");

  EXPECT_FALSE(write_file_atomically("NODIR\\X.CNF", bytes_of("x")));
}

TEST_F(DosFilesTest, AtomicRewriteThatCannotWriteKeepsTheOldFile) {
  write("quorin.dir", "old contents");
  // A file-size limit makes the write fail the way a full disk does, even for root.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Going over the limit raises SIGXFSZ, which ends the process by default; once it is ignored,
    // the write fails with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    // The 4096 bytes written below cannot fit in 16. The limit is set in the child and leaves the
    // test process alone.
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = write_file_atomically("QUORIN.DIR", bytes_of(std::string(4096, 'n')));
    // Leaves without running exit handlers or flushing buffers copied from the parent, which would
    // repeat its output. Zero means that the rewrite failed and errno still held EFBIG after any
    // cleanup.
    _exit(!ok && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // False if a signal killed the child, in which case its exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read("quorin.dir"), "old contents");
  EXPECT_EQ(listing(), std::vector<std::string>{"quorin.dir"});

  if (geteuid() != 0) {  // root writes into read-only directories
    chmod(dir_.c_str(), 0555);
    EXPECT_FALSE(write_file_atomically("QUORIN.DIR", bytes_of("new")));
    // Makes the directory writable again so that later steps can change it.
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(read("quorin.dir"), "old contents");
  }
}

}  // namespace
}  // namespace quorin::platform
