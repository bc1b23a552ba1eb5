// What every program answers before it needs the driver or a terminal, and its manual page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/daemon_fixture.h"
#include "support/temp_folder.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::run_capture;

// The manual pages live beside the data folder: parent_path() drops the last component. The macro
// must not end in a slash, or only that slash would be dropped and the pages would be sought
// inside the data folder.
const fs::path kManFolder = fs::path(QUORIN_DATA_DIR).parent_path() / "man";
const std::string kBin = QUORIN_BIN_DIR;

// Standard output only; no driver is running (an empty socket folder), stdin is no terminal.
std::string stdout_of(const std::string& command, int& status) {
  // The inner redirections bind to the program itself, so its error output is gone before anything
  // run_capture does with the group's output. A message on standard error therefore cannot satisfy
  // a check for text on standard output.
  return run_capture("{ QUORINCOM_DIR=/nonexistent/quorin-test " + command + " </dev/null 2>/dev/null; }", &status);
}

// Every "--name" in `text` (a letter, then letters, digits and inner hyphens). Scanned by hand:
// gcc 12 reports false uninitialised uses inside <regex> at -O3.
std::set<std::string> long_options(const std::string& text) {
  // Lower case only: an upper-case letter ends a name, and "--NAME" is no option at all.
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::set<std::string> found;
  // Restarting two characters on steps over the dashes just seen, so a ruled line such as "-----"
  // yields nothing: what follows each pair is another dash or the end, not a letter.
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    if (end >= text.size() || !lower(text[end])) continue;
    while (end < text.size() && (lower(text[end]) || digit(text[end]) || text[end] == '-')) ++end;
    while (text[end - 1] == '-') --end;
    // The stored name keeps its leading dashes, which the callers' lookups rely on. Trailing
    // hyphens are already trimmed, so "--mono-" at a line break gives "--mono"; the trimming stops
    // at the letter checked above and cannot eat the dashes.
    found.insert(text.substr(at, end - at));
  }
  return found;
}

// Whether the page's NAME section begins with "name - ".
bool names_itself(const std::string& page, const std::string& name) {
  const size_t section = page.find("NAME\n");
  if (section == std::string::npos) return false;
  // Five is the length of "NAME\n"; the line after the heading has to be indented by at least one
  // space.
  size_t at = section + 5;
  if (at >= page.size() || page[at] != ' ') return false;
  while (at < page.size() && page[at] == ' ') ++at;
  if (page.compare(at, name.size(), name) != 0) return false;
  at += name.size();
  // The space required here rejects a longer name that merely starts the same way: "quorincom"
  // does not pass for "quorin".
  if (at >= page.size() || page[at] != ' ') return false;
  while (at < page.size() && page[at] == ' ') ++at;
  // Here `at` may equal the page's size, which compare() accepts; it then compares an empty piece
  // and the result is false.
  return page.compare(at, 2, "- ") == 0;
}

class EveryProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryProgram, AnswersVersionAndHelpOnStandardOutput) {
  const std::string name = GetParam();
  int status = -1;
  EXPECT_EQ(stdout_of(kBin + "/" + name + " --version", status), name + " (QUORIN) 3.10\n");
  EXPECT_EQ(status, 0);
  const std::string help = stdout_of(kBin + "/" + name + " --help", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("Usage: " + name), std::string::npos) << help;
  EXPECT_TRUE(long_options(help).count("--version")) << help;
}

TEST_P(EveryProgram, HasAManualPageWithoutWarningsThatNamesEveryOption) {
  const std::string name = GetParam();
  const fs::path page = kManFolder / (name + std::string(".1"));
  ASSERT_TRUE(fs::exists(page)) << page;
  // The order of the redirections matters: standard error first takes over the captured output,
  // then the formatted page is thrown away. The other way round both would vanish and the test
  // would see no warnings.
  const std::string warnings =
      run_capture("{ MANWIDTH=80 man --warnings -l " + page.string() + " 2>&1 >/dev/null; }");
  EXPECT_EQ(warnings, "") << page;
  int status = -1;
  // col -b removes backspace overstriking, which would otherwise split words such as NAME and hide
  // them from the plain text searches.
  const std::string text = run_capture("{ MANWIDTH=80 man -l " + page.string() +
                                       " 2>/dev/null | col -b; }", &status);
  EXPECT_TRUE(names_itself(text, name)) << text;
  const std::set<std::string> in_page = long_options(text);
  // Checked in one direction only: the page may name options that --help leaves out.
  for (const std::string& option : long_options(stdout_of(kBin + "/" + name + " --help", status)))
    EXPECT_TRUE(in_page.count(option)) << option << " is missing from " << page;
}

// The last argument turns the program's name into the test's suffix, so a new name here must be
// letters, digits or underscores, as GoogleTest requires. It also needs a binary and a ".1" page.
INSTANTIATE_TEST_SUITE_P(Programs, EveryProgram, ::testing::Values("quorin", "huepaint", "gatekeep", "rawtake", "rawgive"),
                         [](const auto& row) { return std::string(row.param); });

TEST(ManualPages, TheDriverPageReadsWithoutWarningsAndNamesItsOptions) {
  const fs::path page = kManFolder / "quorincom.1";
  EXPECT_EQ(run_capture("{ MANWIDTH=80 man --warnings -l " + page.string() + " 2>&1 >/dev/null; }"), "");
  const std::set<std::string> in_page =
      long_options(run_capture("{ MANWIDTH=80 man -l " + page.string() + " 2>/dev/null | col -b; }"));
  int status = -1;
  for (const std::string& option : long_options(stdout_of(kBin + "/quorincom --help", status)))
    EXPECT_TRUE(in_page.count(option)) << option;
}

TEST(StartUpOptions, QuorinsHelpNamesItsStartUpFormsAndComesBeforeTheDriverCheck) {
  int status = -1;
  // The same start as the refused one below, plus --help: status 0 here against 2 there shows that
  // help is answered before the driver is looked for.
  const std::string help = stdout_of(kBin + "/quorin --mono --help", status);
  EXPECT_EQ(status, 0);
  for (const char* form : {"!", "/NAME", "-COMMAND", "COMMAND-FILE", "--mono"})
    EXPECT_NE(help.find(form), std::string::npos) << form;
  // Anything else still needs the driver first.
  const std::string refused = run_capture("QUORINCOM_DIR=/nonexistent/quorin-test " + kBin + "/quorin --mono </dev/null", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(refused.find("Not a standalone program"), std::string::npos) << refused;
}

// quorin --calls: the home's CALLS.LOG (found in any case) or the file named, with no driver.
TEST(StartUpOptions, CallsListsTheCallLogAsTextOrCsvAndSaysWhatIsWrongWithIt) {
  const quorin::test::TempFolder home("quorin-calls");
  std::string record(92, '\0');
  record.replace(0, 3, "BBS");
  record.replace(21, 9, "T555-1234");
  const char moment[] = {14, 3, 9, 1, 28, 2, '\xc2', '\x07', 0, 12, 34};  // 1986-01-28, 12:34 long
  record.replace(81, sizeof moment, moment, sizeof moment);
  std::ofstream(home / "calls.log", std::ios::binary) << record << record;
  std::ofstream(home / "CUT.LOG", std::ios::binary) << record << "short";
  const std::string in_home = "QUORIN=" + home.string() + "/ " + kBin + "/quorin --calls";
  const std::string line = "1986-01-28 14:03:09  0:12:34  BBS                   T555-1234\n";

  struct Case {
    std::string command;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {in_home, 0, "Date       Time      Length   Name                  Number\n" + line + line, ""},
      {in_home + " --csv", 0, "date,time,length,name,number\n1986-01-28,14:03:09,0:12:34,BBS,T555-1234\n"
                              "1986-01-28,14:03:09,0:12:34,BBS,T555-1234\n", ""},
      {in_home + " " + (home / "CUT.LOG").string(), 1, "Date       Time      Length   Name                  Number\n" + line,
       "no whole call record"},
      {in_home + " " + (home / "NONE.LOG").string(), 1, "", "cannot open"},
      {kBin + "/quorin --csv", 2, "", "--csv goes with --calls"},
      {kBin + "/quorin --calls --record x.cast", 2, "", "do not go together"},
      {kBin + "/quorin --nonsense", 2, "", "unknown option '--nonsense'"},
      {in_home + " CALLS.LOG more", 2, "", "--calls takes one FILE and no words"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const fs::path err = home / "err.txt";
    const std::string out = run_capture("{ " + c.command + " </dev/null 2>" + err.string() + "; }", &status);
    std::ifstream err_in(err);
    const std::string err_text((std::istreambuf_iterator<char>(err_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(out, c.out) << c.command;
    if (c.err.empty()) {
      EXPECT_EQ(err_text, "") << c.command;
    } else {
      EXPECT_NE(err_text.find(c.err), std::string::npos) << c.command << ": " << err_text;
    }
  }
}

}  // namespace
}  // namespace quorin
