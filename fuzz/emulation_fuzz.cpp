// The terminal's display_char stream: bytes from the line drawn through ASCII, Ctrl, VT100, VT52
// or ANSI in CP437 or UTF-8 (chosen by the first byte), with capture and printer echo on or off.
// After every byte the cursor and the scrolling region are inside the terminal window, the status
// row is untouched, anything sent back to the line is one whole reply of the emulation in use,
// the capture's ring stays inside its size without losing a byte, and a UTF-8 character still
// being read has drawn nothing (so a whole one is drawn once).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_record.h"
#include "fuzz_world.h"
#include "platform/video_memory.h"
#include "terminal/ansi_emulation.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

namespace {

using namespace quorin;
using terminal::kBottomRow;
using terminal::kLastColumn;
using terminal::kTopRow;

// In the scratch folder, by its whole path: the capture opens names from the current folder.
const std::string& capture_path() {
  static const std::string path = fuzz::scratch_folder() + "FUZZ.SAV";
  return path;
}

// "ESC [ row ; col R" with the row and column of a place in the window.
bool is_position_report(std::string_view s) {
  int r = 0, c = 0, used = 0;
  const std::string text(s);
  if (std::sscanf(text.c_str(), "\x1b[%d;%dR%n", &r, &c, &used) != 2) return false;
  if (static_cast<size_t>(used) != text.size()) return false;
  return r >= kTopRow && r <= kBottomRow && c >= 1 && c <= kLastColumn + 1 &&
         text == "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "R";
}

bool is_reply_of(uint16_t emulation, std::string_view s) {
  if (emulation == terminal::kEmulationVt100) return s == "\x1b[0n" || s == "\x1b[?1;0c" || is_position_report(s);
  if (emulation == terminal::kEmulationVt52) return s == "\x1b/Z";
  if (emulation == terminal::kEmulationAnsi) return s == "\x1b[0n" || s == "\x1b[?6c" || is_position_report(s);
  return false;
}

size_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// What the capture holds: written out plus still in the ring.
size_t captured(const terminal::CaptureState& c) {
  const size_t pending = c.write >= c.head ? c.write - c.head : terminal::kRingSize - c.head + c.write;
  return file_size(capture_path()) + pending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  fuzz::World world;
  const uint8_t mode = in.take();
  const uint8_t start_row = in.take();
  const uint8_t start_col = in.take();

  core::CommSettings& s = core::active_settings();
  // Bit 7 chooses ANSI, and then bit 0 UTF-8.
  const bool ansi = (mode & 0x80) != 0;
  s.emulation = ansi ? terminal::kEmulationAnsi : mode & 0x03;
  terminal::set_host_charset_utf8(ansi && (mode & 0x01) != 0);
  s.auto_wrap = (mode & 0x04) != 0;
  s.printer = (mode & 0x20) != 0;
  s.bell = (mode & 0x40) != 0;
  if (mode & 0x08) core::config().video_mode = 7;
  const bool capture = (mode & 0x10) != 0;
  if (capture) {
    fuzz::remove_file("FUZZ.SAV");
    FUZZ_CHECK(terminal::open_capture(capture_path().c_str(), "D") == -1);
    s.save_file = 1;
  }

  // A pattern on the whole screen, so that a write anywhere shows.
  platform::VideoMemory& vm = world.vm;
  for (int r = 0; r < platform::kScreenRows; ++r) {
    for (int c = 0; c < platform::kScreenCols; ++c) {
      vm.cells[r][c] = platform::Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r)};
    }
  }
  platform::Cell status_row[platform::kScreenCols];
  std::memcpy(status_row, vm.cells[0], sizeof status_row);
  vm.set_cursor(kTopRow + start_row % (kBottomRow - kTopRow + 1), start_col % (kLastColumn + 1));

  const terminal::EmulationState& st = terminal::emulation_state();
  const terminal::CaptureState& cap = terminal::capture_state();
  size_t held = capture ? captured(cap) : 0;
  const terminal::AnsiState& ansi_st = terminal::ansi_state();
  for (uint8_t byte : in.rest()) {
    const uint16_t emulation = s.emulation;
    const size_t sent_before = world.fake_line.sent.size();
    platform::Cell window_before[kBottomRow][platform::kScreenCols];
    std::memcpy(window_before, vm.cells[kTopRow], sizeof window_before);
    const int row_before = vm.cursor_row(), col_before = vm.cursor_col();
    const bool mid_character = ansi_st.utf8_left != 0;
    terminal::display_char(byte);

    // A byte that starts or continues a character not yet whole draws nothing.
    if (emulation == terminal::kEmulationAnsi && ansi_st.utf8_left != 0 && (mid_character || byte >= 0xC2)) {
      const bool drew_broken = mid_character && (byte & 0xC0) != 0x80;  // the cut one shows as one glyph
      if (!drew_broken) {
        FUZZ_CHECK(std::memcmp(window_before, vm.cells[kTopRow], sizeof window_before) == 0);
        FUZZ_CHECK(vm.cursor_row() == row_before && vm.cursor_col() == col_before);
      }
    }
    FUZZ_CHECK(ansi_st.param_count <= terminal::kAnsiParameters);
    FUZZ_CHECK(vm.cursor_row() >= kTopRow && vm.cursor_row() <= kBottomRow);
    FUZZ_CHECK(vm.cursor_col() >= 0 && vm.cursor_col() <= kLastColumn);
    FUZZ_CHECK(std::memcmp(status_row, vm.cells[0], sizeof status_row) == 0);
    FUZZ_CHECK(st.scroll_top >= kTopRow && st.scroll_bottom <= kBottomRow && st.scroll_top <= st.scroll_bottom);
    FUZZ_CHECK(st.count < terminal::kSequenceBuffer && st.param_count <= terminal::kMaxParameters);
    FUZZ_CHECK(ansi ? s.emulation == terminal::kEmulationAnsi : s.emulation <= terminal::kEmulationVt52);

    const auto& sent = world.fake_line.sent;
    if (sent.size() != sent_before) {
      const std::string_view reply(reinterpret_cast<const char*>(sent.data()) + sent_before, sent.size() - sent_before);
      FUZZ_CHECK(is_reply_of(emulation, reply));
    }
    if (capture && cap.open) {
      FUZZ_CHECK(cap.head < terminal::kRingSize && cap.write < terminal::kRingSize);
      const size_t now_held = captured(cap);
      // None lost while the disk takes them, and one byte in at most (in ANSI, a cut UTF-8
      // character's glyph before the next one, or a repeat of the last glyph, draws more).
      const size_t most = emulation == terminal::kEmulationAnsi ? terminal::kAnsiRows * terminal::kAnsiColumns + 1 : 1;
      FUZZ_CHECK(now_held >= held && now_held <= held + most);
      held = now_held;
    }
  }

  if (capture && cap.open) {
    FUZZ_CHECK(terminal::close_capture() == core::kStatusDone);
    FUZZ_CHECK(file_size(capture_path()) == held);
  }
  return 0;
}
