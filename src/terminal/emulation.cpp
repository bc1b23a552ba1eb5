/*
 * Draws host bytes into the cells of video memory and turns key words into the sequences a VT100
 * or VT52 sends. display_char sends a byte to the ANSI emulation, to the escape collector or to
 * the drawing branches at its end. The collector gathers a sequence until its last byte; frame
 * then splits it into a lookup text and numbers, and dispatch calls the handler from the table.
 * Handlers take no arguments: they read the numbers from the shared EmulationState, so frame has
 * to run first. The cursor is kept in video memory, not in that state. display_text is a shortcut
 * for plain text and must give the same result as display_char.
 */
#include "terminal/emulation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/config_record.h"
#include "core/hooks.h"
#include "platform/ascii.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "terminal/ansi_emulation.h"
#include "terminal/capture.h"
#include "terminal/printer.h"

namespace quorin::terminal {

namespace {

using platform::Cell;
using platform::pc;

using platform::ascii::kNul;
using platform::ascii::kBel;
using platform::ascii::kBs;
using platform::ascii::kTab;
using platform::ascii::kLf;
using platform::ascii::kFf;
using platform::ascii::kCr;
using platform::ascii::kSo;
using platform::ascii::kSi;
using platform::ascii::kEsc;
constexpr uint8_t kCsi8 = 0x9B;
using platform::ascii::kDel;

constexpr int kEmulErrWord = 9;
constexpr uint16_t kEmulErrUnits = 3;
constexpr uint8_t kMonochrome = 7;

// Collector kinds.
constexpr uint8_t kKindNone = 0;
constexpr uint8_t kKindTwoByte = 1;  // after '#', '(' or ')'
constexpr uint8_t kKindVt52Y = 2;    // after 'Y'
constexpr uint8_t kKindCsi = 4;      // after '['
constexpr uint8_t kKindSecond = 9;   // after '?' or 'O': the next byte is the parameter

EmulationState& st() { return emulation_state(); }
platform::VideoMemory& video() { return *pc().video; }

int row() { return video().cursor_row(); }
int col() { return video().cursor_col(); }
// Takes any position and brings it into the window, so handlers can pass on host numbers
// unchecked: row 999, column 998 lands on row 24, column 79. Row 0 is never reached, as the window
// starts at row 1.
void move_to(int r, int c) {
  video().set_cursor(std::clamp(r, static_cast<int>(kTopRow), static_cast<int>(kBottomRow)),
                     std::clamp(c, 0, static_cast<int>(kLastColumn)));
}

// Both ends are included. The spaces carry `attr`, so a cleared area takes on that background
// colour.
void blank(int r, int from, int to, uint8_t attr) {
  for (int c = from; c <= to; ++c) video().cells[r][c] = Cell{' ', attr};
}

// Rows top..bottom move up one line (up) or down one line; the line that comes free is blank.
void scroll_region(bool up, uint8_t attr) {
  const int top = st().scroll_top, bottom = st().scroll_bottom;
  // A region without a second row has nothing to move, so its one row is just cleared.
  if (bottom <= top) {
    blank(top, 0, kLastColumn, attr);
    return;
  }
  auto& cells = video().cells;
  if (up) {
    // Source and target overlap, hence memmove. For the region 1 to 24 this moves 23 rows, and row
    // 24 is then cleared.
    std::memmove(&cells[top][0], &cells[top + 1][0], sizeof(cells[0]) * static_cast<size_t>(bottom - top));
    blank(bottom, 0, kLastColumn, attr);
  } else {
    std::memmove(&cells[top + 1][0], &cells[top][0], sizeof(cells[0]) * static_cast<size_t>(bottom - top));
    blank(top, 0, kLastColumn, attr);
  }
}

// The window writer's plain character: written at the cursor in the window's colour, the
// cursor then moving right (and scrolling the window up at its foot).
void window_putc_char(uint8_t ch) {
  int r = row(), c = col();
  if (ch == kCr) {
    move_to(r, 0);
    return;
  }
  if (c > kLastColumn) {
    c = 0;
    ++r;
  }
  if (r > kBottomRow) {
    // scroll_region takes its bounds from the shared state, so the region is widened to the whole
    // window for this one call and then put back.
    const uint8_t top = st().scroll_top, bottom = st().scroll_bottom;
    st().scroll_top = kTopRow;
    st().scroll_bottom = kBottomRow;
    scroll_region(true, st().received_attr);
    st().scroll_top = top;
    st().scroll_bottom = bottom;
    r = kBottomRow;
  }
  video().cells[r][c] = Cell{ch, st().received_attr};
  video().set_cursor(r, std::min(c + 1, static_cast<int>(kLastColumn)));
}

void reply(const char* text) { serial::send_string(text); }

uint16_t pn() { return st().params[0]; }
uint16_t pm() { return st().params[1]; }

// ---- handlers ----

void up() {
  // A missing count arrives as 0 and means one step. The loop stops at the edge of the scrolling
  // region, so a huge count costs no more than the height of the window.
  const int n = std::max<int>(1, pn());
  int r = row();
  for (int i = 0; i < n && r > st().scroll_top; ++i) --r;
  if (r < st().scroll_top) r = st().scroll_top;
  move_to(r, col());
}

void down() {
  const int n = std::max<int>(1, pn());
  int r = row();
  for (int i = 0; i < n && r < st().scroll_bottom; ++i) ++r;
  if (r > st().scroll_bottom) r = st().scroll_bottom;
  move_to(r, col());
}

void right() { move_to(row(), col() + std::max<int>(1, pn())); }
void left() { move_to(row(), col() - std::max<int>(1, pn())); }

void erase_screen() {
  const int r = row(), c = col();
  const uint8_t a = st().echo_attr;
  switch (pn()) {
    case 0:
      blank(r, c, kLastColumn, a);
      for (int i = r + 1; i <= kBottomRow; ++i) blank(i, 0, kLastColumn, a);
      break;
    case 1:
      for (int i = kTopRow; i < r; ++i) blank(i, 0, kLastColumn, a);
      blank(r, 0, c, a);
      break;
    case 2:
      for (int i = kTopRow; i <= kBottomRow; ++i) blank(i, 0, kLastColumn, a);
      break;
    default:
      break;
  }
}

void erase_line() {
  const int r = row(), c = col();
  const uint8_t a = st().echo_attr;
  switch (pn()) {
    case 0:
      blank(r, c, kLastColumn, a);
      break;
    case 1:
      blank(r, 0, c, a);
      break;
    case 2:
      blank(r, 0, kLastColumn, a);
      break;
    default:
      break;
  }
}

// The host counts rows and columns from 1. Screen row 0 lies above the window, so the row is used
// as it is and only the column loses one: "[12;5H" goes to row 12, column 4. With no numbers the
// cursor goes to row 1, column 0.
void position() { move_to(std::max<int>(1, pn()), std::max<int>(1, pm()) - 1); }

void status_report() {
  if (pn() == 5) reply("\x1b[0n");
  if (pn() == 6) {
    char text[24];
    // The reverse of position(): row 5, column 11 on the screen is reported as 5;12.
    std::snprintf(text, sizeof(text), "\x1b[%d;%dR", row(), col() + 1);
    reply(text);
  }
}

void identify_vt100() {
  if (pn() == 0) reply("\x1b[?1;0c");
}

void identify_vt52() { reply("\x1b/Z"); }

void set_mode() {
  // Serves both ESC = and the mode sequences. frame clears the parameters, so a bare "=" arrives
  // with 0 and selects the keypad, while "[?1h" arrives with 1 and selects the cursor keys.
  // translate_key reads both bits.
  if (pn() == 0) st().keypad_modes |= kKeypadApplication;
  if (pn() == 1) st().keypad_modes |= kCursorKeysApplication;
}

void reset_mode() {
  if (pn() == 0) st().keypad_modes &= static_cast<uint8_t>(~kKeypadApplication);
  if (pn() == 1) st().keypad_modes &= static_cast<uint8_t>(~kCursorKeysApplication);
  // The new value counts from the next byte, because display_char and dispatch read the setting
  // afresh.
  if (pn() == 2) core::active_settings().emulation = kEmulationVt52;
}

void attributes() {
  // With no parameters one pass still runs, over the 0 that frame left there, so "[m" resets like
  // "[0m".
  const int n = std::max<int>(1, st().param_count);
  uint8_t& a = st().current_attr;
  for (int i = 0; i < n; ++i) {
    switch (st().params[i]) {
      case 0:
        a = 7;
        break;
      case 1:
        a |= 0x08;
        break;
      case 4:
        // The mask 0x88 keeps blink (0x80) and bright (0x08) while the colours are replaced.
        // "[0;1;7m" goes from 0x07 to 0x0F and then to 0x78, so bright survives the reverse.
        a = static_cast<uint8_t>((a & 0x88) | 0x01);
        break;
      case 5:
        a |= 0x80;
        break;
      case 7:
        a = static_cast<uint8_t>((a & 0x88) | 0x70);
        break;
      default:
        break;
    }
  }
}

void save_cursor() {
  st().saved_row = static_cast<uint8_t>(row());
  // Stored from 1, so that 0 can stand for a cursor that was never saved.
  st().saved_col = static_cast<uint8_t>(col() + 1);
  const Cell& cell = video().cells[row()][col()];
  st().saved_ch = cell.ch;
  st().saved_attr = cell.attr;
}

void restore_cursor() {
  move_to(std::max<int>(1, st().saved_row), std::max<int>(1, st().saved_col) - 1);
  // The cell is written back as well as the cursor, so whatever was drawn there since the save is
  // replaced.
  video().cells[row()][col()] = Cell{st().saved_ch, st().saved_attr};
}

void to_vt100() { core::active_settings().emulation = kEmulationVt100; }

void keypad_echo() {
  const uint16_t p = pn();
  // The parameter is the byte after 'O' or '?': 's' is three past 'p' and draws '3'. This is how a
  // keypad key sent by translate_key shows its digit when it is echoed locally. Letters outside
  // these tests draw nothing.
  if (p >= 'p' && p <= 'y') window_putc_char(static_cast<uint8_t>('0' + (p - 'p')));
  if (p == 'n') window_putc_char('.');
  if (p == 'l') window_putc_char(',');
  if (p == 'm') window_putc_char('-');
}

void index_down() {
  if (row() == st().scroll_bottom) {
    scroll_region(true, st().echo_attr);
    return;
  }
  // down() takes its count from the first parameter, and 0 there means one row.
  st().params[0] = 0;
  down();
}

void reverse_index() {
  if (row() == st().scroll_top) {
    scroll_region(false, st().echo_attr);
    return;
  }
  st().params[0] = 0;
  up();
}

void next_line() {
  index_down();
  window_putc_char(kCr);
}

void region() {
  const uint16_t top = pn(), bottom = pm();
  // A pair that is out of order or outside the window leaves the region and the cursor as they
  // were. A top of 0 passes and becomes 1, so "[;10r" gives rows 1 to 10.
  if (!(bottom > top && top <= 23 && bottom >= 2 && bottom <= kBottomRow)) return;
  st().scroll_top = static_cast<uint8_t>(std::max<uint16_t>(1, top));
  st().scroll_bottom = static_cast<uint8_t>(bottom);
  move_to(st().scroll_top, 0);
}

// Both bytes are offset so that a space (0x20) means the first row or column. Bytes 0x25 and 0x2A
// give row 37 - 31 = 6 and column 42 - 31 - 1 = 10.
void vt52_position() {
  // A byte of 0x1F (or below) also gives 1.
  move_to(std::max(1, st().y_row - 31), std::max(1, st().y_col - 31) - 1);
}

// The word is shown for three units, or until a key is typed (the key stays for the terminal);
// a burst of unknown sequences holds the stream up once a second at most.
void unsupported() {
  EmulationState& s = st();
  const uint64_t now = pc().clock->monotonic_ns();
  // The flag tells whether there has been a pause at all. Without it a clock reading under one
  // second would look like a recent pause, and the first word would be skipped.
  if (s.emul_err_paused && now - s.emul_err_pause_ns < platform::kNanosPerSecond) return;
  s.emul_err_paused = true;
  s.emul_err_pause_ns = now;
  core::show_status_word(kEmulErrWord);
  serial::set_deadline(kEmulErrUnits);
  while (serial::deadline_passed() == 0) {
    if (pc().keyboard != nullptr && pc().keyboard->key_ready()) break;
  }
  core::draw_status_line();
}

// `text` is the sequence as frame returns it, without the ESC and without its numbers.
struct Row {
  std::string_view text;
  void (*handler)();
};

// Looked up by exact text, first match wins, in this order.
constexpr Row kVt100[] = {
    {"[A", up},          {"[B", down},          {"[C", right},           {"[D", left},
    {"[J", erase_screen}, {"[H", position},     {"[f", position},        {"[n", status_report},
    {"[c", identify_vt100}, {"Z", identify_vt100}, {"[?c", identify_vt100}, {"[K", erase_line},
    {"[h", set_mode},    {"[?h", set_mode},     {"[l", reset_mode},      {"[?l", reset_mode},
    {"=", set_mode},     {">", reset_mode},     {"[m", attributes},      {"7", save_cursor},
    {"8", restore_cursor}, {"<", to_vt100},     {"O", keypad_echo},      {"D", index_down},
    {"M", reverse_index}, {"E", next_line},     {"[r", region},          {"[R", unsupported},
    {"[q", unsupported}, {"[x", unsupported},   {"[y", unsupported},     {"[g", unsupported},
};

constexpr Row kVt52[] = {
    {"A", up},           {"B", down},       {"C", right},          {"D", left},
    {"H", position},     {"J", erase_screen}, {"K", erase_line},   {"Y", vt52_position},
    {"=", set_mode},     {">", reset_mode}, {"<", to_vt100},       {"Z", identify_vt52},
    {"?", keypad_echo},
};

// Turns the collected text into the looked-up form and the parameters: "[12;5H" becomes "[H"
// with 12 and 5, "[?1h" becomes "[?h" with 1; after '?' or 'O' the second byte is the parameter.
std::string_view frame(char* out, size_t out_size) {
  // The result points into `out`, so the caller's buffer must live as long as the lookup.
  // Parameters are cleared first because handlers read them even when the sequence had none.
  EmulationState& s = st();
  std::fill(std::begin(s.params), std::end(s.params), 0);
  s.param_count = 0;
  size_t n = 0;
  auto put = [&](char ch) {
    if (n + 1 < out_size) out[n++] = ch;
  };
  if (s.kind == kKindCsi) {
    size_t i = 0;
    while (i < s.count && s.text[i] != '[') ++i;
    put('[');
    ++i;
    if (i < s.count && s.text[i] == '?') {
      put('?');
      ++i;
    }
    bool any_field = false;
    uint32_t value = 0;
    for (; i < s.count; ++i) {
      const char ch = s.text[i];
      if (ch >= '0' && ch <= '9') {
        any_field = true;
        // Held at 65535, so a long run of digits neither overflows the 32-bit sum nor wraps when
        // it is stored in 16 bits.
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(ch - '0'), 0xFFFF);
      } else if (ch == ';') {
        // An empty field counts as 0: "[;5H" gives 0 and 5. Fields beyond the eighth are dropped.
        any_field = true;
        if (s.param_count < kMaxParameters) s.params[s.param_count++] = static_cast<uint16_t>(value);
        value = 0;
      } else {
        put(ch);
      }
    }
    // The last field has no ';' after it and is stored here. With neither digit nor ';' the count
    // stays 0.
    if (any_field && s.param_count < kMaxParameters) s.params[s.param_count++] = static_cast<uint16_t>(value);
  } else if (s.kind == kKindSecond) {
    put(s.text[0]);
    s.params[0] = static_cast<uint8_t>(s.text[1]);
    s.param_count = 1;
  } else if (s.kind == kKindVt52Y) {
    // The two position bytes are not in the text; collect put them in y_row and y_col.
    put('Y');
  } else {
    for (size_t i = 0; i < s.count; ++i) put(s.text[i]);
  }
  out[n] = '\0';
  return std::string_view(out, n);
}

void dispatch() {
  char buf[kSequenceBuffer + 1];
  const std::string_view seq = frame(buf, sizeof(buf));
  const bool vt52 = core::active_settings().emulation == kEmulationVt52;
  const Row* rows = vt52 ? kVt52 : kVt100;
  const size_t count = vt52 ? std::size(kVt52) : std::size(kVt100);
  // A sequence without a row in the table, such as "(B", ends here with no effect and is not
  // drawn.
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].text == seq) {
      rows[i].handler();
      return;
    }
  }
}

void complete() {
  // Cleared whether or not a handler is found, so the next byte is ordinary text again.
  st().in_sequence = false;
  dispatch();
}

bool csi_parameter_byte(uint8_t b) { return (b >= '0' && b <= '9') || b == '?' || b == ';'; }

void collect(uint8_t byte) {
  EmulationState& s = st();
  const uint8_t b = byte & 0x7F;
  // An ESC inside a sequence drops what was gathered and starts a new one. It is not stored
  // itself, so the text begins with the byte after it.
  if (b == kEsc) {
    s.in_sequence = true;
    s.count = 0;
    s.kind = kKindNone;
    return;
  }
  if (s.kind == kKindVt52Y) {
    // The 'Y' itself made the count 1, so 1 means the row byte is due and 2 the column byte. Both
    // are taken here by position, before any test of their value.
    if (s.count == 1) {
      s.y_row = b;
      s.count = 2;
    } else {
      s.y_col = b;
      complete();
    }
    return;
  }
  if (static_cast<size_t>(s.count) + 1 >= kSequenceBuffer) {
    // Longer than any sequence these terminals know: the rest of it is swallowed up to its final
    // byte, unseen, and the whole sequence ignored.
    if (!(s.kind == kKindCsi && csi_parameter_byte(b))) s.in_sequence = false;
    return;
  }
  s.text[s.count++] = static_cast<char>(b);
  switch (s.kind) {
    case kKindNone:
      if (b == '#' || b == '(' || b == ')') {
        s.kind = kKindTwoByte;
      } else if (b == 'Y') {
        s.kind = kKindVt52Y;
      } else if (b == '[') {
        s.kind = kKindCsi;
      } else if (b == '?' || b == 'O') {
        s.kind = kKindSecond;
      } else {
        complete();
      }
      break;
    case kKindTwoByte:
    case kKindSecond:
      complete();
      break;
    case kKindCsi:
      // The first byte that is not a digit, '?' or ';' ends the sequence and is its last letter.
      if (!csi_parameter_byte(b)) complete();
      break;
    default:
      complete();
      break;
  }
}

}  // namespace

// A printer fault opens a box, which moves the screen cursor: the terminal's is put back.
void copy_drawn_byte(uint8_t b) {
  const auto& s = core::active_settings();
  if (s.printer != 0) {
    const int r = row(), c = col();
    print_byte(b);
    video().set_cursor(r, c);
  }
  if (s.save_file != 0) capture_byte(b);
}

namespace {

// A dialog may have left the screen cursor hidden off the screen, or on the status line: the
// terminal draws only inside its window.
void keep_cursor_in_window() {
  const int r = row(), c = col();
  if (r < kTopRow || r > kBottomRow || c < 0 || c > kLastColumn) move_to(r, c);
}

// True on the foot of the scrolling region and on the last row of the window, which differ once
// the host has set a smaller region.
bool at_bottom() { return row() == kBottomRow || row() == st().scroll_bottom; }

void draw(uint8_t ch, uint8_t attr) {
  int r = row(), c = col();
  video().cells[r][c] = Cell{ch, attr};
  // At the last column without auto wrap the cursor stays put, and the next character overwrites
  // this one. A wrap on a bottom row needs a scroll and is handled in display_char before draw is
  // reached.
  if (c < kLastColumn) {
    video().set_cursor(r, c + 1);
  } else if (core::active_settings().auto_wrap != 0) {
    video().set_cursor(std::min<int>(r + 1, kBottomRow), 0);
  }
}

}  // namespace

EmulationState& emulation_state() {
  static EmulationState state;
  return state;
}

void reset_emulation() {
  // The assignment keeps the object in place, so references to it stay valid. It also sets the
  // received and echo colours back to 7, so configured colours have to be set after this call.
  emulation_state() = EmulationState{};
  reset_ansi_state();
}

void reset_scroll_region() {
  st().scroll_top = kTopRow;
  st().scroll_bottom = kBottomRow;
}

void display_char(uint8_t byte) {
  if (byte == kNul) return;
  keep_cursor_in_window();
  // Read once: every byte of a stream passes here.
  const uint16_t emulation = core::active_settings().emulation;
  if (emulation == kEmulationAnsi) {
    ansi_display_char(byte);
    return;
  }
  const bool vt = emulation == kEmulationVt100 || emulation == kEmulationVt52;
  // While a sequence is open its bytes must not reach the branches below, or its letters and
  // digits would be drawn.
  if (vt && ((byte & 0x7F) == kEsc || st().in_sequence || byte == kCsi8)) {
    collect(byte);
    return;
  }
  // A VT100 or VT52 never shows the character-set shifts (the vt100 terminal description sends
  // SI with every attribute reset).
  if (vt && (byte == kSo || byte == kSi)) return;
  const auto& s = core::active_settings();
  uint8_t attr;
  // On a monochrome screen the attribute set by "[...m" is kept. Otherwise current_attr is
  // replaced for each character by the received or the echo colour.
  if (core::config().video_mode == kMonochrome && vt) {
    attr = st().current_attr;
  } else {
    st().current_attr = st().echo ? st().echo_attr : st().received_attr;
    attr = st().current_attr;
  }
  uint8_t b = byte;
  const bool ctrl = s.emulation == kEmulationCtrl;
  if (ctrl && b < 0x20) {
    // Byte 0x03 becomes 'C' in swapped colours. From here on `b` is the letter, which is also what
    // the printer and the capture get.
    b = static_cast<uint8_t>(b + 0x40);
    attr = screen::swap_attr(attr);
  }
  if (!ctrl && b == kFf && s.emulation == kEmulationAscii) {
    for (int r = kTopRow; r <= kBottomRow; ++r) blank(r, 0, kLastColumn, st().received_attr);
    video().set_cursor(kTopRow, 0);
    copy_drawn_byte(b);
    return;
  }
  // The bell rings at once: a stream full of BELs is not held up by them.
  if (!ctrl && b == kBel) {
    screen::bell();
    return;
  }
  const bool control = !ctrl;
  if (control && b == kTab) {
    // Goes to the next multiple of 8: column 10 gives 16, while column 75 would give 80 and is
    // held at 79.
    move_to(row(), std::min<int>((col() / 8 + 1) * 8, kLastColumn));
  } else if (control && b == kBs) {
    if (col() > 0) move_to(row(), col() - 1);
  } else if (at_bottom() && control && b == kLf) {
    // Must come before the plain line feed below, where move_to would hold the cursor on row 24
    // and nothing would scroll. The cursor keeps its place while the text moves up.
    scroll_region(true, st().received_attr);
  } else if (at_bottom() && !(control && b == kCr) && col() == kLastColumn && s.auto_wrap != 0) {
    // The character is written before the scroll so that it moves up with its row. A carriage
    // return is kept out of this branch, or it would be drawn in the last column.
    video().cells[row()][kLastColumn] = Cell{b, attr};
    scroll_region(true, st().received_attr);
    move_to(row(), 0);
  } else if (control && b == kCr) {
    move_to(row(), 0);
  } else if (control && b == kLf) {
    move_to(row() + 1, col());
  } else {
    draw(b, attr);
  }
  copy_drawn_byte(b);
}

void display_text(std::span<const uint8_t> bytes) {
  const auto& s = core::active_settings();
  // Reading it once is enough: the handlers here switch only between VT100 and VT52, and both take
  // the same path below.
  const uint16_t emulation = s.emulation;
  const bool vt = emulation == kEmulationVt100 || emulation == kEmulationVt52;
  // The printer takes every byte on its own.
  if (s.printer != 0) {
    for (const uint8_t b : bytes) display_char(b);
    return;
  }
  if (emulation == kEmulationAnsi) {
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] >= 0x20 && bytes[i] < kDel) {
        keep_cursor_in_window();
        // A result of 0 means nothing was drawn; the byte then goes through display_char, so the
        // loop moves on in either case.
        if (const size_t drawn = ansi_display_text(bytes.subspan(i)); drawn != 0) {
          i += drawn;
          continue;
        }
      }
      display_char(bytes[i++]);
    }
    return;
  }
  const auto plain = [](uint8_t b) { return b >= 0x20 && b < kDel; };
  const bool attr_kept = core::config().video_mode == kMonochrome && vt;
  const bool capturing = s.save_file != 0;
  EmulationState& e = st();
  platform::VideoMemory& v = video();
  size_t i = 0;
  while (i < bytes.size()) {
    // Tested again on each pass, since a sequence can begin or end anywhere in the run, and may
    // have begun in an earlier one.
    if (!plain(bytes[i]) || e.in_sequence) {
      display_char(bytes[i++]);
      continue;
    }
    keep_cursor_in_window();
    if (!attr_kept) e.current_attr = e.echo ? e.echo_attr : e.received_attr;
    const uint8_t attr = e.current_attr;
    const int r = v.cursor_row();
    int c = v.cursor_col();
    // Wrapping and scrolling are left to display_char. Of 100 characters starting at column 0, 79
    // are written below into columns 0 to 78, and the 80th takes this way.
    if (c == kLastColumn) {
      display_char(bytes[i++]);
      continue;
    }
    for (; i < bytes.size() && c < kLastColumn && plain(bytes[i]); ++i) {
      v.cells[r][c++] = Cell{bytes[i], attr};
      // The printer is off on this path, so only the capture needs the byte.
      if (capturing) capture_byte(bytes[i]);
    }
    v.set_cursor(r, c);
  }
}

int16_t translate_key(int16_t key, uint16_t raw_key) {
  const bool vt52 = core::active_settings().emulation == kEmulationVt52;
  const bool keypad_app = (st().keypad_modes & kKeypadApplication) != 0;
  const bool cursor_app = (st().keypad_modes & kCursorKeysApplication) != 0;
  char seq[8] = {};
  auto make = [&](const char* prefix, char last) { std::snprintf(seq, sizeof(seq), "%s%c", prefix, last); };
  struct Arrow {
    uint16_t word;
    char letter;
  };
  static constexpr Arrow kArrows[] = {{0x4800, 'A'}, {0x5000, 'B'}, {0x4D00, 'C'}, {0x4B00, 'D'}};
  static constexpr uint16_t kFunction[] = {0x3B00, 0x3C00, 0x3D00, 0x3E00};
  // Each word has the scan code in its high byte and the digit in its low byte, listed in the
  // order 0 to 9. The index is thus the digit: 0x5133 is at 3 and sends 's'.
  static constexpr uint16_t kKeypadDigits[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                               0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
  const char* keypad_prefix = vt52 ? "\x1b?" : "\x1bO";
  for (const auto& a : kArrows) {
    if (raw_key == a.word) make(vt52 ? "\x1b" : (cursor_app ? "\x1bO" : "\x1b["), a.letter);
  }
  for (size_t i = 0; i < std::size(kFunction); ++i) {
    if (raw_key == kFunction[i]) make(vt52 ? "\x1b" : "\x1bO", static_cast<char>('P' + i));
  }
  if (raw_key == 0x4700) std::strcpy(seq, "\x1b[H");
  if (raw_key == 0x5300) {
    seq[0] = static_cast<char>(kDel);
    seq[1] = '\0';
  }
  // The keypad translates only in application mode; in numeric mode its keys go as typed.
  if (keypad_app) {
    for (size_t i = 0; i < std::size(kKeypadDigits); ++i) {
      if (raw_key == kKeypadDigits[i]) make(keypad_prefix, static_cast<char>('p' + i));
    }
    if (raw_key == 0x4A2D) make(keypad_prefix, 'm');
    if (raw_key == 0x532E) make(keypad_prefix, 'n');
    if (raw_key == 0x4E2B) make(keypad_prefix, 'M');
  }
  // Nothing matched, so the key is handed back and nothing is sent.
  if (seq[0] == '\0') return key;
  serial::send_string(seq);
  if (core::active_settings().local_echo != 0) {
    // The flag gives the echo colour and must be cleared again, or received text would take it
    // too. The echoed bytes pass through the collector, so an up arrow sent as ESC [ A moves the
    // cursor here instead of showing letters.
    st().echo = true;
    for (const char* p = seq; *p; ++p) display_char(static_cast<uint8_t>(*p));
    st().echo = false;
  }
  return 0;
}

}  // namespace quorin::terminal
