#include <algorithm>
#include <array>
#include <vector>

#include "rawtools/raw_start.h"

namespace quorin::rawtools {

namespace {

constexpr const char* kDriverGone = "\nThe resident driver went away: sending ended.\n";

enum class Flow : uint8_t { Go, Stop };

// The file is read this much at a time.
constexpr size_t kFileChunk = 64 * 1024;
// At most this many bytes go out between two looks at the line and the keyboard.
constexpr size_t kFlowRun = 4 * 1024;
// What one look at the line takes in at most: all that waits, unless the far end floods.
constexpr size_t kLookBytes = 4096;

bool gone(RawContext& ctx) { return ctx.lost && ctx.lost(); }

// Looks at the line, else the keyboard, once; loops while paused by XOFF until XON comes.
// ESC or Ctrl-C from either side stops the sending. A look takes every character waiting on
// the line in order, so a far end that echoes what it gets cannot bury its XOFF behind the echo.
Flow flow_test(driver::Driver& drv, RawContext& ctx) {
  bool paused = false;
  std::array<uint8_t, 256> waiting;
  for (;;) {
    size_t looked = 0;
    while (looked < kLookBytes) {
      const size_t got = drv.receive_bytes(waiting);
      if (got == 0) break;
      looked += got;
      for (size_t i = 0; i < got; ++i) {
        const int k = waiting[i] & 0x7F;
        if (k == kEsc || k == kEtx) return Flow::Stop;
        if (k == kXoff) paused = true;
        if (k == kXon) paused = false;
      }
    }
    if (looked == 0) {
      const int k = ctx.poll_key();
      if (k == kEsc || k == kEtx) return Flow::Stop;
      if (k == kXoff) paused = true;
      if (k == kXon) paused = false;
    }
    if (!paused) return Flow::Go;
    if (gone(ctx)) return Flow::Stop;
  }
}

}  // namespace

int rawgive(int argc, char** argv, RawContext& ctx) {
  RawStart start = start_raw_tool(argc, argv, ctx, "RAWGIVE - raw binary send through QUORIN.COM\n", "rawgive", "rb");
  if (!start.file) return start.status;
  std::unique_ptr<driver::Driver>& drv = start.drv;
  std::FILE* file = start.file.get();
  const char* name = start.name;
  std::fprintf(ctx.out, "\nSending file: %s\n", name);
  std::fflush(ctx.out);

  std::vector<uint8_t> chunk(kFileChunk);
  bool stop = false;
  while (!stop) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n == 0) break;
    for (size_t i = 0; i < n;) {
      stop = flow_test(*drv, ctx) == Flow::Stop;
      // A line that takes nothing (a far end that stopped reading) must not keep ESC, Ctrl-C
      // or a lost driver from ending the sending.
      size_t room = 0;
      while (!stop && (room = drv->transmit_room()) == 0) stop = flow_test(*drv, ctx) == Flow::Stop || gone(ctx);
      // Without the driver the rest of the file would go nowhere.
      if (stop || gone(ctx)) {
        stop = true;
        break;
      }
      // A run takes at most half the room the driver has. The driver writes to the line as the
      // runs come, so the room left lets a fast line be topped up at every look, where a sender
      // that filled the room would wait for the line at each turn; a slow line's room runs out
      // and is waited for. The line is looked at again after each run, so an XOFF stops it
      // within a short run on any line.
      const size_t run = std::min({n - i, kFlowRun, std::max<size_t>(1, room / 2)});
      drv->send_bytes(std::span<const uint8_t>(chunk.data() + i, run));
      i += run;
    }
  }
  const bool lost = gone(ctx);
  std::fputs(lost ? kDriverGone : "\nAll done!\n", ctx.out);
  start.file.reset();
  std::fflush(ctx.out);
  // The driver client sends what is still batched when it is closed.
  drv.reset();
  return lost ? kExitUsage : kExitDone;
}

}  // namespace quorin::rawtools
