/*
 * Checks how colour or monochrome is chosen and how the colour count is read from terminfo. A
 * table test hands the chooser its three inputs directly. The other tests build compiled entries
 * byte by byte, then either pass them straight to the parser or store them in a temporary database
 * that TERMINFO points at and look them up by terminal name.
 */
#include "platform/display_choice.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorin::platform {
namespace {

namespace fs = std::filesystem;
constexpr auto M = VideoMode::Monochrome;
constexpr auto C = VideoMode::Colour;

TEST(ChooseVideoMode, MonoOptionNoColorOrFewColoursGiveMonochrome) {
  // The colour count has two kinds of absence: -1 is an entry that offers no colours and gives
  // monochrome, while nullopt is no entry at all and keeps colour.
  struct Row {
    const char* name;
    bool mono_option;
    const char* no_color;
    std::optional<int> colours;
    VideoMode mode;
  } const rows[] = {
      {"plain colour terminal", false, nullptr, 256, C},
      {"eight colours are enough", false, nullptr, 8, C},
      {"option", true, nullptr, 256, M},
      {"NO_COLOR set", false, "1", 256, M},
      {"NO_COLOR empty is unset", false, "", 256, C},
      {"seven colours", false, nullptr, 7, M},
      {"entry without colours", false, nullptr, -1, M},
      {"no entry found keeps colour", false, nullptr, std::nullopt, C},
  };
  for (const Row& r : rows) EXPECT_EQ(choose_video_mode(r.mono_option, r.no_color, r.colours), r.mode) << r.name;
}

// A compiled terminfo entry with `numbers` numeric capabilities, colors (index 13) = `colours`.
std::string entry(int magic, std::string names, int booleans, int numbers, int colours) {
  const size_t width = magic == 01036 ? 4 : 2;
  std::string e;
  // Header words are stored low byte first, so 0432, which is 0x011A, becomes 1A 01.
  auto word = [&](int v) {
    e.push_back(static_cast<char>(v & 0xFF));
    e.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  // The closing NUL counts towards the size of the names, so it has to be added before that size
  // is written.
  names.push_back('\0');
  word(magic);
  word(static_cast<int>(names.size()));
  word(booleans);
  word(numbers);
  // No string offsets and no string table, so the entry ends right after its numbers and losing
  // one byte cuts into them.
  word(0);
  word(0);
  e += names;
  e.append(static_cast<size_t>(booleans), '\1');
  // The numbers must start at an even offset. For "xterm|xterm terminal" the header, names and 38
  // booleans take 12 + 21 + 38 = 71 bytes, so one pad byte follows.
  if (e.size() % 2 != 0) e.push_back('\0');
  for (int i = 0; i < numbers; ++i) {
    // The other numbers are 80, so a parser reading the wrong index gives a wrong count instead of
    // passing by luck.
    const int v = i == 13 ? colours : 80;
    for (size_t b = 0; b < width; ++b) e.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * b)) & 0xFF));
  }
  return e;
}

TEST(TerminfoColours, ReadsTheColourCountOfBothFormats) {
  EXPECT_EQ(terminfo_colours(entry(0432, "xterm|xterm terminal", 38, 15, 8)), 8);
  EXPECT_EQ(terminfo_colours(entry(0432, "odd", 4, 15, 16)), 16) << "pad byte before the numbers";
  // This count does not fit in 16 bits, so it also proves that four bytes are read.
  EXPECT_EQ(terminfo_colours(entry(01036, "xterm-direct", 38, 15, 0x1000000)), 0x1000000);
  EXPECT_EQ(terminfo_colours(entry(0432, "vt100", 36, 7, 0)), -1) << "too few numbers: no colours";
  // Terminfo marks a cancelled capability with -2, which must come out as -1 like an absent one.
  EXPECT_EQ(terminfo_colours(entry(0432, "cancelled", 2, 15, -2)), -1);
}

TEST(TerminfoColours, RefusesWhatIsNoEntry) {
  const std::string good = entry(0432, "xterm", 38, 15, 8);
  EXPECT_EQ(terminfo_colours(""), std::nullopt);
  // One byte short of the twelve-byte header.
  EXPECT_EQ(terminfo_colours(good.substr(0, 11)), std::nullopt);
  EXPECT_EQ(terminfo_colours(good.substr(0, good.size() - 1)), std::nullopt) << "numbers cut off";
  std::string bad_magic = good;
  bad_magic[0] = 'x';
  EXPECT_EQ(terminfo_colours(bad_magic), std::nullopt);
  std::string huge_counts = good;
  // Bytes 6 and 7 are the header word that counts the numbers, now far more than the data holds.
  huge_counts[6] = huge_counts[7] = '\xFF';
  EXPECT_EQ(terminfo_colours(huge_counts), std::nullopt);
}

class TerminfoSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = quorin::test::TempFolder("quorin-terminfo");
    fs::create_directories(dir_ / "q");
    fs::create_directories(dir_ / "6d");  // 'm', as macOS names the folders
    write(dir_ / "q" / "quorin-mono", entry(0432, "quorin-mono", 2, 7, 0));
    write(dir_ / "6d" / "many", entry(01036, "many", 2, 15, 256));
    write(dir_ / "q" / "quorin-damaged", "garbage");
    saved_ = std::getenv("TERMINFO") != nullptr ? std::getenv("TERMINFO") : "";
    setenv("TERMINFO", dir_.c_str(), 1);
  }
  void TearDown() override {
    // An unset TERMINFO was saved as an empty string, so empty means unset here.
    if (saved_.empty()) {
      unsetenv("TERMINFO");
    } else {
      setenv("TERMINFO", saved_.c_str(), 1);
    }
  }
  static void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  quorin::test::TempFolder dir_;
  std::string saved_;
};

TEST_F(TerminfoSearch, FindsEntriesByLetterOrHexFolder) {
  // This entry has seven numbers and so no colour count: it is found and gives -1, unlike the
  // damaged and the missing entry, which give nullopt.
  EXPECT_EQ(terminal_colours("quorin-mono"), -1);
  EXPECT_EQ(terminal_colours("many"), 256);
  EXPECT_EQ(terminal_colours("quorin-damaged"), std::nullopt);
  EXPECT_EQ(terminal_colours("quorin-nowhere"), std::nullopt);
}

TEST_F(TerminfoSearch, ANameCannotLeadOutOfTheDatabase) {
  // The entry is well formed but lies beside the letter folders, so its contents give no reason
  // for a refusal.
  write(dir_ / "outside", entry(0432, "outside", 2, 7, 0));
  for (const char* term : {"../outside", "q/../../outside", ".", "..", ""}) {
    EXPECT_EQ(terminal_colours(term), std::nullopt) << term;
  }
}

}  // namespace
}  // namespace quorin::platform
