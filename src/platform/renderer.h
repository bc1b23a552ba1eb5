// Presents VideoMemory on the user's terminal: CP437 as UTF-8, attributes as SGR colours and
// renditions, written as the difference from the last frame the terminal was sent. Frames go out
// when the program waits (an idle-gate source's before_block) and, during output, from a poll
// hook at most every 16 ms, so the screen is current at least 60 times a second and always when
// the program waits for input. On an 80x24 terminal the screen is shown without its row 0 (the
// menu bar and status line), which comes over the top row while the program asks for it and for
// a few seconds after it changed. A terminal smaller than 80x24 gets a message instead of frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/video_memory.h"

namespace quorin::platform {

class Clock;
class IdleGate;

struct TerminalSize {
  int cols = kScreenCols;
  int rows = kScreenRows;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

enum class ColourDepth : uint8_t { Ansi16, Truecolor };

// Truecolor when COLORTERM says "truecolor" or "24bit", else the 16 ANSI colours.
ColourDepth colour_depth_from_environment();

// How an attribute looks, whatever the encoding: colours are PC colour numbers (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8..15 the bright ones) or -1 for the
// terminal's own default colour (monochrome mode uses the terminal's colours).
struct Style {
  int8_t fg = -1;
  int8_t bg = -1;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Style&, const Style&) = default;
};

// Mode 3: low nibble foreground, bits 4..6 background, bit 7 blink. Mode 7 (MDA): fg 0 on bg 0 is
// invisible, fg 0 on bg 7 reverse, fg 1 underline, bit 3 bold, bit 7 blink.
Style style_for(uint8_t attr, VideoMode mode);
// An invisible cell (mode 7, foreground and background both black) is written as a space.
bool attr_invisible(uint8_t attr, VideoMode mode);

// The complete SGR sequence for `style` from any state: "\e[0;…m".
std::string sgr_from_reset(const Style& style, ColourDepth depth);
// The shortest SGR sequence that turns `from` into `to`; empty when they are the same.
std::string sgr_change(const Style& from, const Style& to, ColourDepth depth);

// Where the renderer's bytes go: a descriptor (the terminal), a string (tests), or nowhere
// (headless: flush does nothing at all).
class OutputSink {
 public:
  static OutputSink none() { return OutputSink(); }
  static OutputSink to_fd(int fd);
  static OutputSink to_string(std::string* buffer);

  bool headless() const { return fd_ < 0 && buffer_ == nullptr; }
  int fd() const { return fd_; }
  // Writes all of `bytes`, waiting out EINTR and EAGAIN (the terminal's descriptor may share
  // O_NONBLOCK with the keyboard's); gives up for good on any other error.
  void write(std::string_view bytes);

 private:
  OutputSink() = default;
  int fd_ = -1;
  std::string* buffer_ = nullptr;
  bool failed_ = false;
};

struct RendererOptions {
  ColourDepth depth = ColourDepth::Ansi16;  // colour_depth_from_environment() for the user's terminal
};

class Renderer {
 public:
  static constexpr uint64_t kFrameIntervalNs = 16'000'000;
  // A frame held back for the interval goes out once the output has paused this long.
  static constexpr uint64_t kQuietNs = 2'000'000;
  static constexpr int kMinimumRows = kScreenRows - 1;
  // How long a change of row 0 stays in sight on a terminal too short for it.
  static constexpr uint64_t kTopRowFlashNs = 3'000'000'000;
  using Options = RendererOptions;

  // With a descriptor sink the size is read from it (TIOCGWINSZ); otherwise it is 80x25 until
  // set_size says otherwise.
  Renderer(const VideoMemory& video, Clock& clock, OutputSink sink, Options options = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Registers the frame-rate flush as a poll hook and a flush before every block; detach() (and
  // the destructor) take both away again, so the gate must outlive an attached renderer.
  void attach(IdleGate& gate);
  void detach();

  // Writes what changed since the last frame and places, shapes or hides the cursor. When
  // nothing changed it compares 4000 bytes and writes nothing.
  void flush();
  // flush() if at least kFrameIntervalNs passed since the last one.
  void maybe_flush();
  // What the gate runs before it blocks: flush(), or, within kFrameIntervalNs of the last one, a
  // wake-up for when the interval is over or, with cells to show, for kQuietNs from now: a wait
  // that comes again with nothing drawn since then flushes, so the end of a burst shows at once.
  void flush_before_block();
  // Forgets what the terminal shows and writes the whole screen now (after a child program ran
  // on the terminal, or a resize).
  void full_redraw();

  // Run at every flush; when it returns true (a SIGWINCH came, the terminal was resumed) the size
  // is read again and everything redrawn. Wire it to TerminalSession::take_changed.
  void set_change_check(std::function<bool()> check) { change_check_ = std::move(check); }
  // Sets the size directly (tests, or a caller that knows it); a change redraws everything.
  void set_size(TerminalSize size);
  TerminalSize size() const { return size_; }
  bool too_small() const { return size_.cols < kScreenCols || size_.rows < kMinimumRows; }
  // True when the terminal is one row short and shows rows 1..24 (row 0 only over row 1).
  bool short_view() const { return size_.rows < kScreenRows; }
  static std::string too_small_message(TerminalSize size);

  void set_colour_depth(ColourDepth depth);
  ColourDepth colour_depth() const { return depth_; }

  // Flushes that wrote something, and the bytes they wrote.
  uint64_t frames_written() const { return frames_written_; }
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  struct Position {
    int row = 0;
    int col = 0;
  };
  enum class Known : uint8_t { Unknown, Off, On };

  void terminal_changed();
  std::optional<TerminalSize> query_size() const;
  void forget_terminal_state();
  void show_too_small();
  void choose_top_row();
  int shown_rows() const { return short_view() ? kMinimumRows : kScreenRows; }
  // The screen row shown on the terminal's row `row`.
  const Cell* source_row(int row) const;
  void write_cells();
  void place_cursor();
  void move_to(int row, int col);
  void set_style(const Style& style);
  void put_cell(const Cell& cell);
  void emit();

  const VideoMemory* video_;
  Clock* clock_;
  OutputSink sink_;
  ColourDepth depth_;
  TerminalSize size_;
  std::function<bool()> change_check_;

  // What the terminal shows now, as far as the renderer knows.
  Cell frame_[kScreenRows][kScreenCols];
  bool frame_valid_ = false;
  VideoMode frame_mode_ = VideoMode::Colour;
  bool message_shown_ = false;
  std::optional<Style> sgr_;
  std::optional<Position> pos_;
  Known cursor_shown_ = Known::Unknown;
  std::optional<CursorShape> shape_;

  // The short view: the screen row on the terminal's top row (0 or 1), row 0 as last seen, and
  // until when a change of it stays shown.
  int top_source_ = 1;
  Cell top_row_seen_[kScreenCols] = {};
  uint64_t top_row_flash_until_ns_ = 0;

  Style styles_[256];  // style_for() of every attribute in frame_mode_
  std::string out_;
  uint64_t last_flush_ns_ = 0;
  // The screen when the program last waited with a frame held back; when it waits again with
  // nothing drawn since, the output has stopped and the frame goes at once.
  Cell held_back_[kScreenRows][kScreenCols] = {};
  bool holding_back_ = false;
  uint64_t frames_written_ = 0;
  uint64_t bytes_written_ = 0;

  IdleGate* gate_ = nullptr;
  int source_id_ = 0;
  int hook_id_ = 0;
};

}  // namespace quorin::platform
