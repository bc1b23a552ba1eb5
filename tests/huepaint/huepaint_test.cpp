/*
 * Follows a configuration file's colours from the bytes on disk through the chooser and back to
 * the saved file. A typical test builds a record with record_bytes(), writes it into a temporary
 * folder and calls run(), which reads the colours, types a script of keys ahead and starts the
 * chooser on the fixture's screen. The exit code, the message and the file read back then show
 * what happened. Reading and saving are also called directly, for files that must be refused and
 * for bytes outside the colours that must stay as they were.
 */
#include "huepaint/huepaint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "huepaint/chooser.h"
#include "huepaint/colour_file.h"
#include "huepaint/sample_screen.h"
#include "screen/dialog_fixture.h"
#include "support/temp_folder.h"

namespace quorin::huepaint {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Every byte different from its neighbours, so a shifted or rewritten byte shows.
Bytes pattern(size_t size) {
  Bytes b(size);
  // The value moves on by 37 modulo 256, so it runs 11, 48, 85 and, 37 being odd, comes round
  // again after 256 bytes.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

// A record with the built-in colours around the pattern.
Bytes record_bytes(size_t size) {
  // The size must reach past the nine colour bytes, which are copied in without a check. The
  // version is stored low byte first: 0x0136 is 310.
  Bytes b = pattern(size);
  b[0] = 0x36;  // version 310
  b[1] = 0x01;
  b[2] = 3;
  const uint8_t colours[] = {15, 0, 7, 0, 7, 7, 0, 0, 7};
  std::copy(std::begin(colours), std::end(colours), b.begin() + kColoursOffset);
  return b;
}

class HuepaintTest : public screen::test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    folder_ = quorin::test::TempFolder("huepaint");
    dir_ = folder_.string();
  }
  void TearDown() override {
    DialogTest::TearDown();
  }

  std::string file(const std::string& name = "QUORIN.CNF") const { return dir_ + "/" + name; }
  void write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Runs the chooser on `path` with the keys of `script` typed ahead; the terminal closes after them.
  int run(const std::string& path, const std::string& script, std::string& message) {
    Bytes bytes;
    // An unreadable file ends the run before a key is typed or the chooser opens, with the reason
    // already in `message`.
    if (!read_colour_file(path, bytes, message)) return kExitFileError;
    type(script);
    // Once the typed keys are used up, closed input ends a script that neither saves nor leaves,
    // where the chooser would otherwise wait for more.
    keyboard.close_input();
    return run_huepaint(path, colours_of(bytes), message);
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
};

TEST_F(HuepaintTest, SavingChangesOnlyTheColourBytes) {
  // A record as QUORIN writes it, and one padded to whole XMODEM blocks.
  for (const size_t size : {kRecordSize, size_t{640}}) {
    SCOPED_TRACE(size);
    Bytes before = record_bytes(size);
    // 640 bytes are five blocks of 128, so 69 bytes of padding follow the 571 of the record and
    // must survive the save too.
    if (size > kRecordSize) std::fill(before.begin() + kRecordSize, before.end(), 0x1A);
    write(file(), before);
    // The mode is set by hand so that the check at the end shows whether a rewritten file kept it.
    ASSERT_EQ(chmod(file().c_str(), 0640), 0);

    // All nine values differ from the built-in ones in the record, so a colour that was not
    // written cannot pass unnoticed.
    const Colours chosen = {1, 2, 3, 4, 5, 6, 8, 9, 15};
    std::string message;
    ASSERT_TRUE(save_colours(file(), chosen, message)) << message;

    const Bytes after = read(file());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      if (i >= kColoursOffset && i < kColoursOffset + chosen.size()) {
        EXPECT_EQ(after[i], chosen[i - kColoursOffset]) << "colour byte " << i;
      } else {
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
      }
    }
    struct stat st{};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST_F(HuepaintTest, UnchangedColoursWriteNothing) {
  write(file(), record_bytes(kRecordSize));
  struct stat before{};
  ASSERT_EQ(stat(file().c_str(), &before), 0);
  std::string message;
  ASSERT_TRUE(save_colours(file(), colours_of(record_bytes(kRecordSize)), message));
  struct stat after{};
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a rewritten copy
}

TEST_F(HuepaintTest, FilesThatCannotBeConfigurationsAreRefusedAndLeftAlone) {
  // A directory has a name that exists but no record to read, and must be refused like a missing
  // file.
  fs::create_directory(file("DIR.CNF"));
  struct Case {
    const char* name;
    size_t size;  // 0 with `create` false: no such file
    bool create;
    const char* reason;
  };
  // The sizes sit right at the limits: 570 is one byte less than a record, 8193 one more than the
  // largest file accepted.
  const Case cases[] = {
      {"MISSING.CNF", 0, false, "Cannot open"},
      {"DIR.CNF", 0, false, "Cannot open"},
      {"EMPTY.CNF", 0, true, "too short for a QUORIN configuration file (0 bytes, 571 needed)"},
      {"ELEVEN.CNF", 11, true, "(11 bytes, 571 needed)"},
      {"SHORT.CNF", kRecordSize - 1, true, "(570 bytes, 571 needed)"},
      {"HUGE.CNF", kMaxFileSize + 1, true, "larger than 8192 bytes, not a QUORIN configuration file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    const Bytes content = pattern(c.size);
    if (c.create) write(path, content);

    Bytes bytes;
    std::string message;
    EXPECT_FALSE(read_colour_file(path, bytes, message));
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;

    // Cleared so that the text found below can come only from save_colours().
    message.clear();
    EXPECT_FALSE(save_colours(path, Colours{1, 1, 1, 1, 1, 1, 1, 1, 1}, message));
    EXPECT_FALSE(message.empty());
    if (c.create) {
      EXPECT_EQ(read(path), content);
    } else {
      // Holds for both uncreated names: the missing file was not made by the save, and the
      // directory is still no regular file.
      EXPECT_FALSE(fs::is_regular_file(path));
    }
  }
  // Nothing was left behind: no temporary files beside them.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // Four files and the directory; MISSING.CNF must not have appeared.
  EXPECT_EQ(entries, 5u);
}

TEST_F(HuepaintTest, KeysChooseAndStepTheColours) {
  struct Case {
    const char* name;
    const char* keys;
    Colours saved;
  };
  // The same colours that record_bytes() puts in the file, so a case that expects `start` expects
  // no net change.
  const Colours start = {15, 0, 7, 0, 7, 7, 0, 0, 7};
  // Colours wrap within 0 to 15 and the nine items wrap as a list. In "each item keeps its own
  // colour", item 1 goes from 0 to 1, item 3 from 0 back to 15, and item 4 from 7 to 9.
  const Case cases[] = {
      {"right wraps 15 to 0", "<right><enter>", {0, 0, 7, 0, 7, 7, 0, 0, 7}},
      {"plus and space step forward", "+ <enter>", {1, 0, 7, 0, 7, 7, 0, 0, 7}},
      {"left steps back", "<left>-<enter>", {13, 0, 7, 0, 7, 7, 0, 0, 7}},
      {"left wraps 0 to 15", "<down><left><enter>", {15, 15, 7, 0, 7, 7, 0, 0, 7}},
      {"up from the first item is the last", "<up>+<enter>", {15, 0, 7, 0, 7, 7, 0, 0, 8}},
      {"down from the last item is the first", "<end><down>+<enter>", {0, 0, 7, 0, 7, 7, 0, 0, 7}},
      {"sixteen steps come round again", "<home><down><down>++++++++++++++++<enter>", start},
      {"each item keeps its own colour", "<down>+<down><down>-<down>++<enter>", {15, 1, 7, 15, 9, 7, 0, 0, 7}},
      {"D puts the built-in colours back", "<down>++<down>+d<enter>", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has saved its own colours, so the file is put back first.
    write(file(), record_bytes(kRecordSize));
    std::string message;
    EXPECT_EQ(run(file(), c.keys, message), kExitDone);
    EXPECT_EQ(message, "");
    EXPECT_EQ(colours_of(read(file())), c.saved);
    // run() closed the keyboard's input; without a reset the next case would inherit that.
    keyboard.state().reset();
  }
}

TEST_F(HuepaintTest, EscLeavesTheFileAsItWas) {
  const Bytes before = record_bytes(kRecordSize);
  write(file(), before);
  std::string message;
  // Leaving with changes thrown away is a normal end, with the same exit code as a save.
  EXPECT_EQ(run(file(), "++<down>-<esc>", message), kExitDone);
  EXPECT_EQ(message, "");
  EXPECT_EQ(read(file()), before);
}

TEST_F(HuepaintTest, TerminalClosingSavesNothing) {
  const Bytes before = record_bytes(kRecordSize);
  write(file(), before);
  std::string message;
  // The script has neither Enter nor Esc, so the input ends with three steps pending. That counts
  // as an error, unlike Esc, and the message says the colours were lost.
  EXPECT_EQ(run(file(), "+++", message), kExitFileError);
  EXPECT_NE(message.find("not saved"), std::string::npos) << message;
  EXPECT_EQ(read(file()), before);
}

TEST_F(HuepaintTest, FailedSaveIsShownAndTheChooserGoesOn) {
  write(file(), record_bytes(kRecordSize));
  std::string message;
  Bytes bytes;
  // The colours are read here and not through run(), because the file has to vanish between the
  // reading and the save.
  ASSERT_TRUE(read_colour_file(file(), bytes, message));
  // The file goes away while the chooser is open.
  fs::remove(file());
  std::string shown;
  // Alt-X is used as a probe: it copies the message row while the chooser is still open, after the
  // failed Enter and before Esc.
  on_alt_x([&] { shown = row(kMessageRow); });
  type("+<enter><altx><esc>");
  keyboard.close_input();
  EXPECT_EQ(run_huepaint(file(), colours_of(bytes), message), kExitDone);
  EXPECT_NE(shown.find("Cannot open " + file()), std::string::npos) << shown;
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(HuepaintTest, SampleShowsTheChosenColoursAtOnce) {
  Bytes b = record_bytes(kRecordSize);
  // Nine different values, so a part of the sample drawn with the wrong item's colour gives a
  // different attribute.
  const uint8_t colours[] = {15, 1, 14, 4, 10, 11, 6, 0, 3};
  std::copy(std::begin(colours), std::end(colours), b.begin() + kColoursOffset);
  write(file(), b);

  // One snapshot of the sample and the item list, taken at each Alt-X in the script.
  struct Seen {
    uint8_t border, window_text, received, echoed, menu_bar, open_title;
    std::string item_row, colour_row;
  };
  std::vector<Seen> seen;
  on_alt_x([&] {
    seen.push_back({vm.attr_at(1, 20), vm.attr_at(2, 23), vm.attr_at(12, 0), vm.attr_at(15, 12), vm.attr_at(0, 1),
                    vm.attr_at(0, 21), row(8, 44), row(15, 44)});
  });
  std::string message;
  // First as read; then received text one step on, the terminal background to 12.
  EXPECT_EQ(run(file(), "<altx><down><down><down><down><down>+<up><up>++++++++<altx><esc>", message), kExitDone);
  ASSERT_EQ(seen.size(), 2u);

  // An attribute has the background in its high four bits and the text colour in the low four: 15
  // on 1 is 0x1F.
  EXPECT_EQ(seen[0].border, 0x1F);       // c0 on c1
  EXPECT_EQ(seen[0].window_text, 0x1E);  // c2 on c1
  EXPECT_EQ(seen[0].received, 0x4B);     // c5 on c3
  EXPECT_EQ(seen[0].echoed, 0x4A);       // c4 on c3
  EXPECT_EQ(seen[0].menu_bar, 0x30);     // c7 on c8
  EXPECT_EQ(seen[0].open_title, 0x03);   // the open menu's title reversed

  // Five downs reach item 5, where one step makes 11 into 12. Two ups reach item 3, the terminal
  // background, where eight steps make 4 into 12. The echoed text keeps its 10 and changes only
  // its background.
  EXPECT_EQ(seen[1].received, 0xCC);  // 12 on 12: the blink bit comes with a bright background
  EXPECT_EQ(seen[1].echoed, 0xCA);
  EXPECT_EQ(seen[1].border, 0x1F);
  EXPECT_NE(seen[1].item_row.find("Terminal background  12"), std::string::npos) << seen[1].item_row;
  EXPECT_NE(seen[1].colour_row.find("Colour 12: Light Red (blinks)"), std::string::npos) << seen[1].colour_row;
  EXPECT_NE(row(kKeyLineRow).find("ENTER save"), std::string::npos);
}

}  // namespace
}  // namespace quorin::huepaint
