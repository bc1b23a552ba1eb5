#include "transfer/text_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/program_state.h"
#include "driver/driver.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/show_file.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;

constexpr size_t kPieceSize = 64 * 1024;
// The most bytes sent between two looks at the keys and the other side.
constexpr size_t kLongestRun = 4096;

// The bytes written since the window was last drawn.
class WindowFeed {
 public:
  explicit WindowFeed(screen::Window& w) : w_(w) {}
  void start(const uint8_t* piece) {
    piece_ = piece;
    drawn_ = 0;
  }
  // Draws what is written up to `end` of the piece and not drawn yet.
  void draw_to(size_t end) {
    const uint8_t* bytes = piece_ + drawn_;
    const size_t count = end - drawn_;
    const int rows = w_.bottom - w_.top + 1;
    const size_t from = visible_start(bytes, count, rows);
    if (from > 0) {
      // What the skipped bytes would have drawn scrolls out under the rest.
      screen::window_clear(w_);
      screen::window_set_cursor(rows - 1, 0, w_);
    }
    for (size_t i = from; i < count; ++i) screen::window_putc(bytes[i], w_);
    drawn_ = end;
  }

 private:
  screen::Window& w_;
  const uint8_t* piece_ = nullptr;
  size_t drawn_ = 0;
};

// Sends up to `count` bytes of `bytes` that the driver takes now; how many went.
size_t send_run(driver::Driver& line, const uint8_t* bytes, size_t count) {
  const size_t room = line.transmit_room();
  if (room == 0) return 0;
  if (bytes[0] == ascii::kCr) {
    serial::send_char(ascii::kCr);
    return 1;
  }
  size_t run = std::min(count, room);
  if (const void* cr = std::memchr(bytes, ascii::kCr, run)) run = static_cast<size_t>(static_cast<const uint8_t*>(cr) - bytes);
  serial::send_bytes(bytes, run);
  return run;
}

}  // namespace

size_t visible_start(const uint8_t* bytes, size_t count, int rows) {
  int line_feeds = 0;
  for (size_t i = count; i > 0; --i) {
    if (bytes[i - 1] == ascii::kLf && ++line_feeds == rows) return i;
  }
  return 0;
}

StreamEnd stream_text(FILE* file, uint8_t out, screen::Window& w) {
  const bool local = (out & core::kChannelLocal) != 0;
  driver::Driver* line = (out & core::kChannelRemote) != 0 ? core::program_state().driver : nullptr;
  std::vector<uint8_t> piece(kPieceSize);
  WindowFeed feed(w);
  size_t at = 0;
  platform::TickTime drawn_at = platform::pc().clock->now();
  const auto draw = [&] {
    if (local) feed.draw_to(at);
  };
  for (;;) {
    size_t count = std::fread(piece.data(), 1, piece.size(), file);
    if (count == 0) return StreamEnd::Finished;
    const void* sub = std::memchr(piece.data(), ascii::kSub, count);
    if (sub != nullptr) count = static_cast<size_t>(static_cast<const uint8_t*>(sub) - piece.data());
    feed.start(piece.data());
    at = 0;
    while (at < count) {
      if (caller_carrier_lost()) {
        draw();
        return StreamEnd::CarrierLost;
      }
      // Paused, the user reads what has gone out so far.
      if (!check_pause_stop(draw)) {
        draw();
        return StreamEnd::Stopped;
      }
      const size_t run = std::min(count - at, kLongestRun);
      const size_t sent = line != nullptr ? send_run(*line, piece.data() + at, run) : run;
      // A line that takes nothing now is slow: what went out is worth showing while it waits,
      // once a clock tick, as often as anyone could see it.
      if (sent == 0 && platform::pc().clock->now() != drawn_at) {
        draw();
        drawn_at = platform::pc().clock->now();
      }
      at += sent;
      output_progressed();
    }
    draw();
    if (sub != nullptr) return StreamEnd::Finished;
  }
}

}  // namespace quorin::transfer
