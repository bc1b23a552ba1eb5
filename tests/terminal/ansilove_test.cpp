// Real ANSI art through the ANSI emulation, against ansilove's own picture of it: the art file is
// drawn by ansilove as it reads it, and the cells the emulation made (glyph and attribute, saved
// as a binary screen) are drawn by the same ansilove with the same font and palette. The two
// pictures must agree pixel for pixel, which holds only when every cell has the same glyph and
// the same colours.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "platform/video_memory.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

namespace quorin::terminal {
namespace {

constexpr const char* kAnsilove = "/usr/bin/ansilove";
constexpr const char* kExamples = "/usr/share/doc/ansilove/examples/";
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr uint8_t kSauceMark = 0x1A;  // the art ends here; its SAUCE description follows

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool read_png(const std::string& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

bool run_ansilove(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("ansilove"), const_cast<char*>("-q")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kAnsilove, argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Ansilove : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    if (access(kAnsilove, X_OK) != 0) GTEST_SKIP() << "ansilove is not installed";
    fake_line = test::FakeDriver();
    core::active_settings().emulation = kEmulationAnsi;
    core::config().video_mode = 3;
    emulation_state().received_attr = 0x07;
    set_host_charset_utf8(false);
    vm.clear();
    vm.set_cursor(kTopRow, 0);
    folder_ = quorin::test::TempFolder("quorin-ansilove");
  }
  void TearDown() override {
    PcWorld::TearDown();
  }
  quorin::test::TempFolder folder_;
};

struct Art {
  const char* name;
  const char* differs;  // why this terminal draws it otherwise, or null
};
using test::PrintTo;

// Ansilove's examples; art taller than the window is compared on the rows the window still shows.
constexpr Art kArt[] = {
    {"burps/bs-ansilove.ans", nullptr},
    {"burps/bs-alove.ans", nullptr},
    {"cleaner/cl!-al02.ans",
     "a run of exactly twelve full rows ends in CR LF: ansilove wraps at once after column 80, as ANSI.SYS "
     "did, and shows a blank row there; this terminal holds the wrap until the next character, as a VT102 does"},
    {"cleaner/cl!-al05.ans", nullptr},
    {"nail/n-silove.ans", nullptr},
};

class AnsiloveArt : public Ansilove, public ::testing::WithParamInterface<Art> {};

TEST_P(AnsiloveArt, ArtFileCellsMatchAnsilovesPicture) {
  const Art& a = GetParam();
  const std::string art = std::string(kExamples) + a.name;
  std::ifstream in(art, std::ios::binary);
  ASSERT_TRUE(in) << art;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes = bytes.substr(0, bytes.find(static_cast<char>(kSauceMark)));
  for (char c : bytes) display_char(static_cast<uint8_t>(c));

  const std::string theirs_png = (folder_ / "theirs.png").string();
  ASSERT_TRUE(run_ansilove({"-o", theirs_png, art}));
  Picture theirs;
  ASSERT_TRUE(read_png(theirs_png, theirs));
  ASSERT_EQ(theirs.width, 80u * kCellWidth);
  const int canvas_rows = static_cast<int>(theirs.height) / kCellHeight;

  const std::string screen_bin = (folder_ / "screen.bin").string();
  {
    std::ofstream out(screen_bin, std::ios::binary);
    for (int r = kTopRow; r <= kBottomRow; ++r) {
      for (int c = 0; c < 80; ++c) {
        out.put(static_cast<char>(vm.cells[r][c].ch));
        out.put(static_cast<char>(vm.cells[r][c].attr));
      }
    }
  }
  const std::string ours_png = (folder_ / "ours.png").string();
  ASSERT_TRUE(run_ansilove({"-c", "80", "-o", ours_png, screen_bin}));
  Picture ours;
  ASSERT_TRUE(read_png(ours_png, ours));
  ASSERT_EQ(ours.width, theirs.width);

  // The cursor's row is the canvas's last row, or the one below it after a closing line end.
  const bool closing_line_end = !bytes.empty() && bytes.back() == '\n';
  const int cursor_canvas_row = canvas_rows - (closing_line_end ? 0 : 1);
  const int shift = cursor_canvas_row - (vm.cursor_row() - kTopRow);  // canvas row of window row 0
  int differing = 0, compared = 0;
  std::string first;
  for (int r = 0; r < kBottomRow; ++r) {
    const int canvas_row = r + shift;
    if (canvas_row < 0 || canvas_row >= canvas_rows) continue;
    for (int c = 0; c < 80; ++c) {
      ++compared;
      bool same = true;
      for (int y = 0; y < kCellHeight && same; ++y) {
        const auto at = [&](int picture_row) {
          return static_cast<std::ptrdiff_t>((static_cast<size_t>(picture_row * kCellHeight + y) * theirs.width +
                                              static_cast<size_t>(c * kCellWidth)) * 3);
        };
        same = std::equal(ours.rgb.begin() + at(r), ours.rgb.begin() + at(r) + kCellWidth * 3, theirs.rgb.begin() + at(canvas_row));
      }
      if (!same && differing++ == 0) first = "window row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
    }
  }
  EXPECT_GE(compared, 23 * 80);
  if (a.differs != nullptr) {
    std::printf("%s: %d cells differ (%s)\n", a.name, differing, a.differs);
    EXPECT_GT(differing, 0);
  } else {
    EXPECT_EQ(differing, 0) << "first at " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Ansilove, AnsiloveArt, ::testing::ValuesIn(kArt), test::RowName());

}  // namespace
}  // namespace quorin::terminal
