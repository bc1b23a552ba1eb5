#include <algorithm>
#include <vector>

#include "rawtools/raw_start.h"

namespace quorin::rawtools {

namespace {

constexpr const char* kDriverGone = "\nThe resident driver went away: sending ended.\n";

enum class Flow : uint8_t { Go, Stop };

// At most this many bytes go out between two looks at the line and the keyboard.
constexpr size_t kFlowRun = 64;

// Looks at the line, else the keyboard, once; loops while paused by XOFF until XON comes.
// ESC or Ctrl-C from either side stops the sending.
Flow flow_test(driver::Driver& drv, RawContext& ctx) {
  bool paused = false;
  for (;;) {
    int k = 0;
    if (drv.receive_ready()) {
      k = drv.receive_byte() & 0x7F;
    } else {
      k = ctx.poll_key();
    }
    if (k == kEsc || k == kEtx) return Flow::Stop;
    if (k == kXoff) paused = true;
    if (k == kXon) paused = false;
    if (!paused) return Flow::Go;
    if (ctx.lost && ctx.lost()) return Flow::Stop;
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

  std::vector<uint8_t> chunk(64 * 1024);
  bool stop = false;
  while (!stop) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n == 0) break;
    for (size_t i = 0; i < n;) {
      if (flow_test(*drv, ctx) == Flow::Stop) {
        stop = true;
        break;
      }
      // A line that takes nothing (a far end that stopped reading) must not keep ESC, Ctrl-C
      // or a lost driver from ending the sending.
      while (!stop && !drv->transmit_ready()) {
        stop = flow_test(*drv, ctx) == Flow::Stop || (ctx.lost && ctx.lost());
      }
      if (stop) break;
      // Bytes the driver takes at once go as one run; the line is looked at again after it.
      const size_t run = std::min({n - i, kFlowRun, std::max<size_t>(1, drv->transmit_room())});
      drv->send_bytes(std::span<const uint8_t>(chunk.data() + i, run));
      i += run;
    }
  }
  const bool gone = ctx.lost && ctx.lost();
  std::fputs(gone ? kDriverGone : "\nAll done!\n", ctx.out);
  start.file.reset();
  std::fflush(ctx.out);
  // The driver client sends what is still batched when it is closed.
  drv.reset();
  return gone ? kExitUsage : kExitDone;
}

}  // namespace quorin::rawtools
