/*
 * Draws the PC text screen on an ANSI terminal, sending only what differs from the frame sent
 * last. flush composes a frame into out_ (cells first, then the cursor) and emit hands it to the
 * sink in one piece. The renderer tracks the terminal's style, position and cursor to pick short
 * sequences; whatever may have disturbed the terminal must go through forget_terminal_state, or
 * later output builds on a wrong picture. Once attached, an idle gate drives it from its poll hook
 * and just before it blocks.
 */
#include "platform/renderer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/idle.h"
#include "platform/unique_fd.h"

namespace quorin::platform {

namespace {

constexpr std::string_view kCsi = "\x1b[";
// The style is reset before erasing, because many terminals erase with the current background
// colour.
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
// DECSCUSR: the PC's cursor blinks, so the blinking variants.
constexpr std::string_view kBlockCursor = "\x1b[1 q";
constexpr std::string_view kUnderlineCursor = "\x1b[3 q";

struct Rgb {
  uint8_t r, g, b;
};
// The VGA text-mode palette, in PC colour order (blue is bit 0, red bit 2; 6 is brown, not dark yellow).
constexpr Rgb kVgaPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// ANSI numbers its colours red=1, green=2, blue=4; the PC blue=1, green=2, red=4.
constexpr int ansi_index(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Digits come out lowest first, so they are stored and then copied backwards. The do loop makes
// zero give "0", and ten places hold the largest 32-bit value.
void append_uint(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// A whole SGR sequence built without allocating: flush composes one or two per style change.
// The longest is "\e[0;1;4;5;7;38;2;255;255;255;48;2;255;255;255m", 48 bytes.
class Sgr {
 public:
  Sgr() { add_raw(kCsi); }
  void param(std::string_view p) {
    separate();
    add_raw(p);
  }
  // Adds no separator, so that colour can build "38;2;r;g;b" from several numbers.
  void number(unsigned v) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) buf_[len_++] = digits[--n];
  }
  // A negative colour means the terminal's own default, 39 or 49.
  void colour(int colour, bool background, ColourDepth depth) {
    separate();
    if (colour < 0) {
      add_raw(background ? "49" : "39");
      return;
    }
    if (depth == ColourDepth::Truecolor) {
      const Rgb& c = kVgaPalette[colour & 15];
      add_raw(background ? "48;2;" : "38;2;");
      number(c.r);
      add_raw(";");
      number(c.g);
      add_raw(";");
      number(c.b);
      return;
    }
    // PC colour 9, bright blue, as foreground: base 90, and 9 & 7 = 1 maps to ANSI 4, giving 94.
    // The same blue without the bright bit as background is 44.
    const int base = background ? (colour >= 8 ? 100 : 40) : (colour >= 8 ? 90 : 30);
    number(static_cast<unsigned>(base + ansi_index(colour & 7)));
  }
  // Call once, last: it appends the final letter. The view points into this object's buffer, so it
  // must be used while the object lives.
  std::string_view finish() {
    buf_[len_++] = 'm';
    return {buf_, len_};
  }

 private:
  // The first parameter follows the opening bracket directly; later ones need a semicolon before
  // them.
  void separate() {
    if (len_ > kCsi.size()) buf_[len_++] = ';';
  }
  void add_raw(std::string_view s) {
    for (char c : s) buf_[len_++] = c;
  }
  char buf_[64];
  size_t len_ = 0;
};

// The leading 0 clears all attributes, so nothing has to be known about the style before, and
// default colours need no parameter.
void build_from_reset(Sgr& sgr, const Style& style, ColourDepth depth) {
  sgr.param("0");
  if (style.bold) sgr.param("1");
  if (style.underline) sgr.param("4");
  if (style.blink) sgr.param("5");
  if (style.reverse) sgr.param("7");
  if (style.fg >= 0) sgr.colour(style.fg, false, depth);
  if (style.bg >= 0) sgr.colour(style.bg, true, depth);
}

// Correct only if the terminal really has the style `from`: attributes equal in both are left
// unmentioned.
void build_change(Sgr& sgr, const Style& from, const Style& to, ColourDepth depth) {
  if (from.bold != to.bold) sgr.param(to.bold ? "1" : "22");
  if (from.underline != to.underline) sgr.param(to.underline ? "4" : "24");
  if (from.blink != to.blink) sgr.param(to.blink ? "5" : "25");
  if (from.reverse != to.reverse) sgr.param(to.reverse ? "7" : "27");
  if (from.fg != to.fg) sgr.colour(to.fg, false, depth);
  if (from.bg != to.bg) sgr.colour(to.bg, true, depth);
}

void append_sgr_from_reset(std::string& out, const Style& style, ColourDepth depth) {
  Sgr sgr;
  build_from_reset(sgr, style, depth);
  out += sgr.finish();
}

void append_sgr_change(std::string& out, const Style& from, const Style& to, ColourDepth depth) {
  // Without this check equal styles would yield a bare "\e[m", which a terminal takes as a full
  // reset.
  if (from == to) return;
  Sgr change;
  build_change(change, from, to, depth);
  Sgr reset;
  build_from_reset(reset, to, depth);
  const std::string_view a = change.finish();
  const std::string_view b = reset.finish();
  // Both lead to the same style, so the shorter goes out. Turning off bold, underline and blink
  // takes 11 bytes as "\e[22;24;25m" but 4 as "\e[0m".
  out += b.size() < a.size() ? b : a;
}

bool is_nonblocking_error(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

}  // namespace

// The match is exact; an unset variable or any other value falls back to the 16 ANSI colours.
ColourDepth colour_depth_from_environment() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm == nullptr) return ColourDepth::Ansi16;
  const std::string_view v(colorterm);
  return v == "truecolor" || v == "24bit" ? ColourDepth::Truecolor : ColourDepth::Ansi16;
}

Style style_for(uint8_t attr, VideoMode mode) {
  Style s;
  if (mode == VideoMode::Colour) {
    s.fg = static_cast<int8_t>(attr & 0x0F);
    // Bit 7 is blink, so the background has three bits: 0x1E is colour 14 on 1, and 0x9E is the
    // same, blinking.
    s.bg = static_cast<int8_t>((attr >> 4) & 0x07);
    s.blink = (attr & 0x80) != 0;
    return s;
  }
  // An invisible cell keeps the plain style; put_cell writes a space for it.
  if (attr_invisible(attr, mode)) return s;
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;
  // On the monochrome screen the colour bits select effects: 0x70 is reverse, 0x01 underline, and
  // 0x09 bold underline.
  s.reverse = fg == 0 && bg == 7;
  s.underline = fg == 1;
  s.bold = (attr & 0x08) != 0;
  s.blink = (attr & 0x80) != 0;
  return s;
}

// The mask leaves out the intensity and blink bits, so 0x00, 0x08, 0x80 and 0x88 are all
// invisible.
bool attr_invisible(uint8_t attr, VideoMode mode) { return mode == VideoMode::Monochrome && (attr & 0x77) == 0; }

std::string sgr_from_reset(const Style& style, ColourDepth depth) {
  std::string out;
  append_sgr_from_reset(out, style, depth);
  return out;
}

std::string sgr_change(const Style& from, const Style& to, ColourDepth depth) {
  std::string out;
  append_sgr_change(out, from, to, depth);
  return out;
}

OutputSink OutputSink::to_fd(int fd) {
  OutputSink s;
  s.fd_ = fd;
  return s;
}

// The string is not copied: it must outlive the writes made through the sink.
OutputSink OutputSink::to_string(std::string* buffer) {
  OutputSink s;
  s.buffer_ = buffer;
  return s;
}

// A string buffer takes precedence over the descriptor. After a hard error failed_ makes later
// writes to the descriptor do nothing.
void OutputSink::write(std::string_view bytes) {
  if (buffer_ != nullptr) {
    buffer_->append(bytes);
    return;
  }
  if (fd_ < 0 || failed_) return;
  while (!bytes.empty()) {
    const ssize_t n = retry_eintr([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (n > 0) {
      // write may take only part of the bytes; the loop goes on with the rest, so an escape
      // sequence is not cut in half.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && is_nonblocking_error(errno)) {
      pollfd p{fd_, POLLOUT, 0};
      // A non-blocking terminal that is full gets up to a second to drain. The result of poll is
      // not needed, as the next write tells.
      poll(&p, 1, 1000);
      continue;
    }
    failed_ = true;  // the terminal is gone (EIO after a hang-up); SIGHUP ends the program
    return;
  }
}

Renderer::Renderer(const VideoMemory& video, Clock& clock, OutputSink sink, Options options)
    : video_(&video), clock_(&clock), sink_(sink), depth_(options.depth) {
  if (auto s = query_size()) size_ = *s;
  frame_mode_ = video.mode();
  // All 256 attributes are worked out ahead, so put_cell and move_to just look styles up. The
  // table belongs to frame_mode_ and must be rebuilt with it.
  for (int a = 0; a < 256; ++a) styles_[a] = style_for(static_cast<uint8_t>(a), frame_mode_);
  out_.reserve(32 * 1024);
  forget_terminal_state();
}

Renderer::~Renderer() { detach(); }

void Renderer::attach(IdleGate& gate) {
  // Attaching again first takes the old hook and source away, so they are not registered twice.
  detach();
  gate_ = &gate;
  hook_id_ = gate.add_poll_hook([this] { maybe_flush(); });
  IdleSource source;
  // There is no descriptor to watch; the source exists for its before_block call.
  source.fd = -1;
  source.events = [] { return static_cast<short>(0); };
  source.before_block = [this] { flush_before_block(); };
  source_id_ = gate.add_source(std::move(source));
}

// The gate's callbacks hold `this`, so they must be removed before the renderer goes; the
// destructor relies on this, and the gate must still exist then.
void Renderer::detach() {
  if (gate_ != nullptr) {
    gate_->remove_source(source_id_);
    gate_->remove_poll_hook(hook_id_);
  }
  gate_ = nullptr;
}

std::optional<TerminalSize> Renderer::query_size() const {
  if (sink_.fd() < 0) return std::nullopt;
  winsize ws{};
  // A terminal that does not know its size can report zeros, which count as no answer; the callers
  // then keep the size they had.
  if (ioctl(sink_.fd(), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

void Renderer::set_size(TerminalSize size) {
  if (size == size_) return;
  size_ = size;
  // A resized terminal may have moved or cut its contents, so the last frame no longer tells what
  // is on it.
  forget_terminal_state();
}

void Renderer::terminal_changed() {
  if (auto s = query_size()) size_ = *s;
  forget_terminal_state();
}

void Renderer::set_colour_depth(ColourDepth depth) {
  if (depth == depth_) return;
  depth_ = depth;
  // Equal cells now need other colour sequences, which comparing cells would not reveal, so
  // everything is sent again.
  forget_terminal_state();
}

void Renderer::forget_terminal_state() {
  // An invalid frame makes the next write_cells clear the screen and send all shown cells. The
  // empty values below stand for "unknown" and force complete sequences.
  frame_valid_ = false;
  message_shown_ = false;
  sgr_.reset();
  pos_.reset();
  cursor_shown_ = Known::Unknown;
  shape_.reset();
}

void Renderer::full_redraw() {
  forget_terminal_state();
  flush();
}

// Runs on the gate's polls, so a busy polling loop draws at most one frame per kFrameIntervalNs
// this way.
void Renderer::maybe_flush() {
  if (sink_.headless()) return;
  if (clock_->monotonic_ns() - last_flush_ns_ >= kFrameIntervalNs) flush();
}

// A program that waits for every block of a fast transfer, or between the reads of a flood, would
// otherwise write a frame to the terminal for each one; the frame waits for the rest of the
// interval while output goes on, and goes as soon as it stops (the last words of a flood, a
// prompt after it), so that only a stream pays the interval.
void Renderer::flush_before_block() {
  if (sink_.headless()) return;
  const uint64_t now = clock_->monotonic_ns();
  const uint64_t due = last_flush_ns_ + kFrameIntervalNs;
  if (last_flush_ns_ == 0 || now >= due) {
    flush();
    return;
  }
  const bool cells_changed = !frame_valid_ || std::memcmp(frame_, video_->cells, sizeof frame_) != 0;
  if (!cells_changed || short_view()) {
    // The cursor alone, or the short view's top row: at the interval, as before.
    holding_back_ = false;
    gate_->wake_at(WakeSlot::Renderer, due);
    return;
  }
  // The cells have not changed since the last block held them back, so the output has paused and
  // the frame goes now.
  if (holding_back_ && std::memcmp(held_back_, video_->cells, sizeof held_back_) == 0) {
    flush();
    return;
  }
  // The cells are still changing: remember them and look again after the quiet time, or when the
  // frame is due if that comes first. The check at the top then flushes however busy the stream
  // is.
  std::memcpy(held_back_, video_->cells, sizeof held_back_);
  holding_back_ = true;
  gate_->wake_at(WakeSlot::Renderer, std::min(due, now + kQuietNs));
}

void Renderer::flush() {
  if (sink_.headless()) return;
  last_flush_ns_ = clock_->monotonic_ns();
  holding_back_ = false;
  if (gate_ != nullptr) gate_->clear_wake(WakeSlot::Renderer);
  // Must come before the size test, since it may bring in a new size and drops the old frame and
  // message.
  if (change_check_ && change_check_()) terminal_changed();
  if (too_small()) {
    // The message is written once and stays until the terminal state is forgotten, as on a resize.
    if (!message_shown_) show_too_small();
    return;
  }
  if (video_->mode() != frame_mode_) {
    frame_mode_ = video_->mode();
    for (int a = 0; a < 256; ++a) styles_[a] = style_for(static_cast<uint8_t>(a), frame_mode_);
    // The same attribute byte may now mean another style, so unchanged cells must be redrawn too.
    frame_valid_ = false;
  }
  // Sets top_source_, which both write_cells and place_cursor use.
  choose_top_row();
  out_.clear();
  // In the short view frame_ holds the shown rows, which are shifted against the video memory, so
  // comparing the two as a whole means nothing; write_cells compares row by row.
  if (short_view() || !frame_valid_ || std::memcmp(frame_, video_->cells, sizeof frame_) != 0) write_cells();
  // Comes last, because writing cells moves the terminal's cursor.
  place_cursor();
  emit();
  // The status row goes out of sight again by itself, even when the program waits on.
  if (gate_ != nullptr && short_view() && !video_->top_row_shown() && top_row_flash_until_ns_ > last_flush_ns_)
    gate_->wake_at(WakeSlot::Renderer, top_row_flash_until_ns_);
}

// The short view has one row too few, so screen rows 0 and 1 share its top line. Any change in row
// 0 brings that row up for kTopRowFlashNs, and a further change starts the time again.
void Renderer::choose_top_row() {
  if (!short_view()) return;
  const uint64_t now = clock_->monotonic_ns();
  if (std::memcmp(top_row_seen_, video_->cells[0], sizeof top_row_seen_) != 0) {
    std::memcpy(top_row_seen_, video_->cells[0], sizeof top_row_seen_);
    top_row_flash_until_ns_ = now + kTopRowFlashNs;
  }
  top_source_ = video_->top_row_shown() || now < top_row_flash_until_ns_ ? 0 : 1;
}

const Cell* Renderer::source_row(int row) const {
  if (!short_view()) return video_->cells[row];
  // Shown row 1 is screen row 2 and shown row 23 is screen row 24; shown row 0 is whichever of the
  // first two was chosen.
  return video_->cells[row == 0 ? top_source_ : row + 1];
}

void Renderer::emit() {
  // An unchanged screen costs no write and does not count as a frame.
  if (out_.empty()) return;
  sink_.write(out_);
  ++frames_written_;
  bytes_written_ += out_.size();
}

void Renderer::write_cells() {
  if (!frame_valid_) {
    // Clears what lies outside the 80x25 frame on a larger terminal (a message, a shell's output).
    out_ += kClearScreen;
    // These match what kClearScreen has just done: style reset, cursor home.
    sgr_ = Style{};
    pos_ = Position{0, 0};
  }
  for (int row = 0; row < shown_rows(); ++row) {
    const Cell* now = source_row(row);
    Cell* was = frame_[row];
    if (frame_valid_ && std::memcmp(now, was, sizeof frame_[row]) == 0) continue;
    for (int col = 0; col < kScreenCols; ++col) {
      // With no valid frame the comparison is skipped, so blank cells are sent too and `was` is
      // filled completely.
      if (frame_valid_ && now[col] == was[col]) continue;
      move_to(row, col);
      put_cell(now[col]);
      was[col] = now[col];
    }
  }
  // Set only after the loops, which test it to decide whether old cells can be trusted as a
  // comparison.
  frame_valid_ = true;
}

void Renderer::put_cell(const Cell& cell) {
  set_style(styles_[cell.attr]);
  if (attr_invisible(cell.attr, frame_mode_)) {
    out_.push_back(' ');
  } else {
    append_cp437_utf8(out_, cell.ch);
  }
  // After the last column the terminal's cursor waits to wrap (or sticks, with autowrap off);
  // either way the next write places it afresh.
  if (pos_ && pos_->col + 1 < kScreenCols) {
    ++pos_->col;
  } else {
    pos_.reset();
  }
}

void Renderer::set_style(const Style& style) {
  // With the style unknown, a change cannot be expressed, so the full form is sent.
  if (!sgr_) {
    append_sgr_from_reset(out_, style, depth_);
  } else {
    append_sgr_change(out_, *sgr_, style, depth_);
  }
  sgr_ = style;
}

void Renderer::move_to(int row, int col) {
  if (pos_ && pos_->row == row && pos_->col == col) return;
  // CUP, absolute: "\e[r;cH", shortened when the column or both are 1.
  std::string best(kCsi);
  // Home is "\e[H", row 4 column 0 is "\e[5H", and row 4 column 9 is "\e[5;10H".
  if (row != 0 || col != 0) append_uint(best, static_cast<unsigned>(row + 1));
  if (col != 0) {
    best.push_back(';');
    append_uint(best, static_cast<unsigned>(col + 1));
  }
  best.push_back('H');
  if (pos_) {
    auto relative = [&](int n, char final) {
      std::string s(kCsi);
      // A count of 1 is the default and is left out: "\e[C" moves one column.
      if (n > 1) append_uint(s, static_cast<unsigned>(n));
      s.push_back(final);
      if (s.size() < best.size()) best = std::move(s);
    };
    if (pos_->row == row) {
      const int gap = col - pos_->col;
      if (gap > 0) {
        // From column 7 to 9 in row 4, "\e[2C" takes 4 bytes against 7 for the absolute form.
        relative(gap, 'C');
        // Rewriting a few unchanged cells can be cheaper than any move, when their style is current.
        std::string rewrite;
        const Cell* cells = source_row(row);
        bool same_style = true;
        // Cells left of `col` in this row are already up to date on the terminal, so writing them
        // again changes nothing and carries the cursor along: two plain letters cost 2 bytes. The
        // loop gives up once the style differs or the text is no shorter than the best move.
        for (int c = pos_->col; c < col && same_style && rewrite.size() < best.size(); ++c) {
          same_style = sgr_ && styles_[cells[c].attr] == *sgr_;
          if (attr_invisible(cells[c].attr, frame_mode_)) {
            rewrite.push_back(' ');
          } else {
            append_cp437_utf8(rewrite, cells[c].ch);
          }
        }
        if (same_style && rewrite.size() < best.size()) best = std::move(rewrite);
      } else {
        relative(-gap, 'D');
      }
    } else if (pos_->col == col) {
      if (row > pos_->row) {
        relative(row - pos_->row, 'B');
      } else {
        relative(pos_->row - row, 'A');
      }
    }
  }
  out_ += best;
  pos_ = Position{row, col};
}

void Renderer::place_cursor() {
  int row = video_->cursor_row();
  // In the short view a cursor on the screen row that is not shown is hidden.
  if (short_view()) row = row >= 2 ? row - 1 : (row == top_source_ ? 0 : -1);
  if (!video_->cursor_visible() || row < 0) {
    // The hide sequence goes out only if the cursor is not already known to be off, so an idle
    // screen yields no bytes.
    if (cursor_shown_ != Known::Off) out_ += kHideCursor;
    cursor_shown_ = Known::Off;
    return;
  }
  move_to(row, video_->cursor_col());
  if (shape_ != video_->cursor_shape()) {
    out_ += video_->cursor_shape() == CursorShape::Insert ? kBlockCursor : kUnderlineCursor;
    shape_ = video_->cursor_shape();
  }
  if (cursor_shown_ != Known::On) out_ += kShowCursor;
  cursor_shown_ = Known::On;
}

std::string Renderer::too_small_message(TerminalSize size) {
  std::string m = "QUORIN needs a terminal of at least 80x24; this one is ";
  append_uint(m, static_cast<unsigned>(size.cols));
  m.push_back('x');
  append_uint(m, static_cast<unsigned>(size.rows));
  m += ". Please enlarge the window.";
  // tmux in an 80x24 terminal keeps a row for its own status line.
  if (size.cols >= kScreenCols && size.rows == kMinimumRows - 1) m += " In tmux: tmux set status off.";
  return m;
}

void Renderer::show_too_small() {
  out_.clear();
  out_ += kClearScreen;
  out_ += kHideCursor;
  // Wrapped by hand at word boundaries: the frame is drawn with autowrap off.
  const std::string message = too_small_message(size_);
  // At least one column, so that the loop below takes something off the text on each turn.
  const size_t width = static_cast<size_t>(size_.cols > 0 ? size_.cols : 1);
  std::string_view rest = message;
  int row = 0;
  while (!rest.empty() && row < size_.rows) {
    size_t take = rest.size();
    if (take > width) {
      take = width;
      // Looking one character past the width lets a word that ends exactly at the edge stay whole:
      // at width 6, "QUORIN" fits. A word longer than the line is cut.
      const size_t space = rest.substr(0, width + 1).rfind(' ');
      if (space != std::string_view::npos && space > 0) take = space;
    }
    out_ += kCsi;
    append_uint(out_, static_cast<unsigned>(row + 1));
    out_.push_back('H');
    out_.append(rest.substr(0, take));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    ++row;
  }
  emit();
  // Must precede the assignments below, which it would undo. The frame stays invalid, so the first
  // flush at a sufficient size clears the message and redraws everything.
  forget_terminal_state();
  message_shown_ = true;
  sgr_ = Style{};
  cursor_shown_ = Known::Off;
}

}  // namespace quorin::platform
