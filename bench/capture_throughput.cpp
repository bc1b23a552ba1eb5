// display_char on a mixed corpus (plain text, CR LF, VT100 cursor movement, erase, SGR) with the
// capture on — a real capture file in a temporary folder — against the capture off, on the same
// corpus in the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/config_record.h"
#include "median_ratio.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

double run(const std::string& data) {
  const auto t0 = Clock::now();
  for (char c : data) quorin::terminal::display_char(static_cast<uint8_t>(c));
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace quorin;
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 16;
  const std::string data = quorin::bench::terminal_corpus(mib << 20);

  char folder_template[] = "/tmp/quorin-capture-bench-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = folder_template;
  // Capture names hold at most 40 characters: the file is named from inside its folder.
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  const std::string file = terminal::kDefaultCaptureName;

  platform::VirtualClock clock(0);
  platform::IdleGate gate(clock);
  platform::VideoMemory video;
  platform::install_pc(clock, gate);
  platform::pc().video = &video;
  core::reset_settings_state();
  core::active_settings().emulation = terminal::kEmulationVt100;
  serial::reset_line_state();
  terminal::reset_emulation();
  terminal::reset_capture();
  video.set_cursor(1, 0);

  bench::RatioSeries series("display_char capture on / off");
  double off = 1e9, on = 1e9;
  uintmax_t captured = 0;
  for (int round = 0; round < bench::bench_rounds(); ++round) {
    core::active_settings().save_file = 0;
    const double plain = run(data);
    off = std::min(off, plain);

    // "D": a name is given, so nothing is asked; an old file from the last round is erased.
    if (terminal::open_capture(file.c_str(), "D") != -1) {
      std::fprintf(stderr, "cannot open %s\n", file.c_str());
      return 1;
    }
    const double capturing = run(data);
    on = std::min(on, capturing);
    series.add_times(capturing, plain);
    if (terminal::close_capture() != 2) {
      std::fprintf(stderr, "cannot close %s\n", file.c_str());
      return 1;
    }
    captured = fs::file_size(file);
  }
  fs::current_path(back);
  fs::remove_all(folder);

  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("corpus: %zu MiB of text, CR LF, cursor moves, erases and SGR; %ju bytes captured\n", mib, captured);
  std::printf("display_char, capture off: %8.1f MB/s\n", mb / off);
  std::printf("display_char, capture on:  %8.1f MB/s\n", mb / on);
  return series.verdict(0.8);
}
