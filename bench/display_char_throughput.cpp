// The emulation against libvterm's vterm_input_write on the same bytes, both fed in reads of
// 4 KiB as a terminal takes them from its pty (display_text, which the terminal loop hands its
// runs of text), run alternately in the same process: the VT100 and the ANSI emulation on the
// mixed corpus (plain text, CR LF, cursor movement, erase, SGR), and the ANSI emulation on a
// UTF-8 corpus with libvterm reading UTF-8. Each gives the median ratio of the rounds.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include "core/config_record.h"
#include "median_ratio.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
#include "terminal_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRead = 4096;

int measure(const char* what, const std::string& data, uint8_t emulation, bool utf8, quorin::platform::VideoMemory& video,
            double target) {
  quorin::core::active_settings().emulation = emulation;
  quorin::terminal::set_host_charset_utf8(utf8);
  quorin::terminal::reset_emulation();
  video.set_cursor(1, 0);
  quorin::bench::RatioSeries series(std::string(what) + ": emulation / vterm_input_write");
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  double ours = 1e9, theirs = 1e9;
  for (int round = 0; round < quorin::bench::bench_rounds(); ++round) {
    auto t0 = Clock::now();
    for (size_t at = 0; at < data.size(); at += kRead)
      quorin::terminal::display_text(std::span(bytes + at, std::min(kRead, data.size() - at)));
    const double mine = std::chrono::duration<double>(Clock::now() - t0).count();

    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    t0 = Clock::now();
    // In reads of 4 KiB, as a terminal takes them from its pty (and one huge write trips libvterm).
    for (size_t at = 0; at < data.size(); at += kRead) vterm_input_write(vt, data.data() + at, std::min(kRead, data.size() - at));
    const double peer = std::chrono::duration<double>(Clock::now() - t0).count();
    vterm_free(vt);
    series.add_times(mine, peer);
    ours = std::min(ours, mine);
    theirs = std::min(theirs, peer);
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("%-20s emulation %7.1f MB/s  vterm_input_write %7.1f MB/s (best rounds)\n", what, mb / ours, mb / theirs);
  return series.verdict(target);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 16;
  const std::string mixed = quorin::bench::terminal_corpus(mib << 20);
  const std::string utf8 = quorin::bench::utf8_corpus(mib << 20);

  quorin::platform::VirtualClock clock(0);
  quorin::platform::IdleGate gate(clock);
  quorin::platform::VideoMemory video;
  quorin::platform::install_pc(clock, gate);
  quorin::platform::pc().video = &video;
  quorin::core::reset_settings_state();
  quorin::serial::reset_line_state();

  std::printf("corpora: %zu MiB each\n", mib);
  return quorin::bench::worst({
      measure("VT100, mixed corpus", mixed, quorin::terminal::kEmulationVt100, false, video, 2.0),
      measure("ANSI, mixed corpus", mixed, quorin::terminal::kEmulationAnsi, false, video, 1.0),
      measure("ANSI, UTF-8 corpus", utf8, quorin::terminal::kEmulationAnsi, true, video, 1.0),
  });
}
