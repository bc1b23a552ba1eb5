// display_char against libvterm's vterm_input_write on the same bytes, run alternately in the
// same process: the VT100 and the ANSI emulation on the mixed corpus (plain text, CR LF, cursor
// movement, erase, SGR), and the ANSI emulation on a UTF-8 corpus with libvterm reading UTF-8.
// Each line gives the median of the rounds.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config_record.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
#include "terminal_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void measure(const char* what, const std::string& data, uint8_t emulation, bool utf8, quorin::platform::VideoMemory& video) {
  quorin::core::active_settings().emulation = emulation;
  quorin::terminal::set_host_charset_utf8(utf8);
  quorin::terminal::reset_emulation();
  video.set_cursor(1, 0);
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (char c : data) quorin::terminal::display_char(static_cast<uint8_t>(c));
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());

    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    t0 = Clock::now();
    // In reads of 4 KiB, as a terminal takes them from its pty (and one huge write trips libvterm).
    for (size_t at = 0; at < data.size(); at += 4096) vterm_input_write(vt, data.data() + at, std::min<size_t>(4096, data.size() - at));
    theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    vterm_free(vt);
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  const double o = median(ours), t = median(theirs);
  std::printf("%-28s display_char %7.1f MB/s  vterm_input_write %7.1f MB/s  ratio (target >= 1.0) %5.2f\n", what, mb / o, mb / t, t / o);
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
  measure("VT100, mixed corpus", mixed, quorin::terminal::kEmulationVt100, false, video);
  measure("ANSI, mixed corpus", mixed, quorin::terminal::kEmulationAnsi, false, video);
  measure("ANSI, UTF-8 corpus", utf8, quorin::terminal::kEmulationAnsi, true, video);
  return 0;
}
