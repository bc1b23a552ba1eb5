// display_char on a mixed corpus (plain text, CR LF, VT100 cursor movement, erase, SGR) against
// libvterm's vterm_input_write on the same corpus, in the same run.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/config_record.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "terminal/emulation.h"
#include "terminal_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 16;
  const std::string data = quorin::bench::terminal_corpus(mib << 20);

  quorin::platform::VirtualClock clock(0);
  quorin::platform::IdleGate gate(clock);
  quorin::platform::VideoMemory video;
  quorin::platform::install_pc(clock, gate);
  quorin::platform::pc().video = &video;
  quorin::core::reset_settings_state();
  quorin::core::active_settings().emulation = quorin::terminal::kEmulationVt100;
  quorin::serial::reset_line_state();
  quorin::terminal::reset_emulation();
  video.set_cursor(1, 0);

  double ours = 1e9, theirs = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    for (char c : data) quorin::terminal::display_char(static_cast<uint8_t>(c));
    ours = std::min(ours, std::chrono::duration<double>(Clock::now() - t0).count());

    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    t0 = Clock::now();
    // In reads of 4 KiB, as a terminal takes them from its pty (and one huge write trips libvterm).
    for (size_t at = 0; at < data.size(); at += 4096) vterm_input_write(vt, data.data() + at, std::min<size_t>(4096, data.size() - at));
    theirs = std::min(theirs, std::chrono::duration<double>(Clock::now() - t0).count());
    vterm_free(vt);
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("corpus: %zu MiB of text, CR LF, cursor moves, erases and SGR\n", mib);
  std::printf("display_char:       %8.1f MB/s\n", mb / ours);
  std::printf("vterm_input_write:  %8.1f MB/s\n", mb / theirs);
  std::printf("ratio (target >= 1.0): %5.2f\n", theirs / ours);
  return 0;
}
