// Random received bytes (BEL among them) through display_char with the bell ON, ringing a real
// bell into /dev/null on the real clock, against the same bytes with the bell OFF, in the same
// run: the bell must not hold the stream.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "core/config_record.h"
#include "median_ratio.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "serial/line.h"
#include "terminal/emulation.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_for(const std::string& data) {
  const auto t0 = Clock::now();
  for (char c : data) quorin::terminal::display_char(static_cast<uint8_t>(c));
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 8;
  std::mt19937 rng(7);
  std::string data(mib << 20, '\0');
  for (char& c : data) c = static_cast<char>(rng() & 0xFF);

  quorin::platform::RealClock clock;
  quorin::platform::IdleGate gate(clock);
  quorin::platform::VideoMemory video;
  quorin::platform::install_pc(clock, gate);
  quorin::platform::pc().video = &video;
  const int null_fd = open("/dev/null", O_WRONLY);
  quorin::platform::Speaker speaker(clock, quorin::platform::Speaker::bell_on_fd(null_fd));
  quorin::platform::pc().speaker = &speaker;
  quorin::core::reset_settings_state();
  quorin::serial::reset_line_state();
  quorin::terminal::reset_emulation();
  // ASCII: every byte is drawn or acted on, none starts a sequence.
  quorin::core::active_settings().emulation = quorin::terminal::kEmulationAscii;
  video.set_cursor(1, 0);

  quorin::bench::RatioSeries series("display_char bell ON / OFF");
  double on = 1e9, off = 1e9;
  for (int round = 0; round < quorin::bench::bench_rounds(); ++round) {
    quorin::core::active_settings().bell = 1;
    const double ringing = seconds_for(data);
    quorin::core::active_settings().bell = 0;
    const double silent = seconds_for(data);
    series.add_times(ringing, silent);
    on = std::min(on, ringing);
    off = std::min(off, silent);
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  const auto bels = static_cast<size_t>(std::count(data.begin(), data.end(), '\a'));
  std::printf("random bytes: %zu MiB, %zu of them BEL\n", mib, bels);
  std::printf("bell ON:   %8.1f MB/s, %llu bells rung\n", mb / on,
              static_cast<unsigned long long>(speaker.bells()));
  std::printf("bell OFF:  %8.1f MB/s\n", mb / off);
  close(null_fd);
  return series.verdict(0.9);
}
