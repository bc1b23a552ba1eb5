/*
 * Interprets a host's byte stream as a VT102/xterm-style terminal with ANSI-BBS habits and draws
 * it straight into the PC's text cells. Bytes enter through ansi_display_text, a fast path for
 * runs of plain ASCII, or ansi_display_char, which takes one byte at a time and handles everything
 * else. A small parser collects markers, parameters and intermediates in the shared AnsiState,
 * then hands the final byte to the ESC switch or the CSI table, whose handlers read the parameters
 * back from that state. The cursor lives in video memory, the scroll region and keypad modes in
 * EmulationState. Cursor moves must drop the pending wrap, and pen changes must drop the cached
 * attribute.
 */
#include "terminal/ansi_emulation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/config_record.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "screen/dialogs.h"
#include "screen/window.h"
#include "serial/line.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"

namespace quorin::terminal {

namespace {

using platform::Cell;
using platform::pc;
namespace ascii = platform::ascii;

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kVt = 0x0B;
constexpr uint8_t kCsi = '[';
constexpr uint8_t kOsc = ']';
constexpr uint8_t kDcs = 'P';
constexpr uint8_t kSos = 'X';
constexpr uint8_t kPm = '^';
constexpr uint8_t kApc = '_';
constexpr uint8_t kStringTerminator = '\\';
constexpr uint8_t kMonochrome = 7;
constexpr int kTabWidth = 8;

constexpr const char* kDeviceAttributes = "\x1b[?6c";  // a VT102
constexpr const char* kStatusOk = "\x1b[0n";

AnsiState& st() { return ansi_state(); }
EmulationState& emu() { return emulation_state(); }
platform::VideoMemory& video() { return *pc().video; }

// ---- colour ----

// ANSI colour numbers (red = 1, blue = 4) as the PC's (blue = 1, red = 4).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};
constexpr Rgb kPcPalette[16] = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},    {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// Picks the palette entry with the smallest squared RGB distance; on a tie the lower index stays,
// because only a strictly smaller distance replaces it. It is constexpr so that kXterm256 can be
// built at compile time.
constexpr uint8_t nearest_pc_colour(Rgb c) {
  uint8_t best = 0;
  int best_distance = 1 << 30;
  for (uint8_t i = 0; i < 16; ++i) {
    const int dr = c.r - kPcPalette[i].r, dg = c.g - kPcPalette[i].g, db = c.b - kPcPalette[i].b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

// xterm's 256 colours: the 16, a 6x6x6 cube and 24 greys, each as the nearest of the PC's 16.
constexpr std::array<uint8_t, 256> kXterm256 = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 8; ++i) {
    t[i] = kAnsiToPc[i];
    t[8 + i] = static_cast<uint8_t>(kAnsiToPc[i] | 8);
  }
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 16; i < 232; ++i) {
    // The cube index is written in base 6 as red, green, blue. Colour 196 gives n = 180, so levels
    // 5, 0, 0 and RGB (255, 0, 0); the nearest PC colour is 4, (170, 0, 0), closer than bright red
    // (255, 85, 85).
    const int n = i - 16;
    t[i] = nearest_pc_colour({kLevels[n / 36], kLevels[(n / 6) % 6], kLevels[n % 6]});
  }
  for (int i = 232; i < 256; ++i) {
    // Greys run from 8 to 238 in steps of 10. Colour 244 gives 8 + 10 * 12 = 128, which lies
    // slightly nearer to 170 than to 85 and so becomes PC colour 7.
    const int v = 8 + 10 * (i - 232);
    t[i] = nearest_pc_colour({v, v, v});
  }
  return t;
}();

uint8_t default_attr() { return emu().echo ? emu().echo_attr : emu().received_attr; }
bool monochrome() { return core::config().video_mode == kMonochrome; }

// Turns a pen into a PC attribute byte: blink in bit 7, background in bits 4 to 6, foreground in
// bits 0 to 3. Default colours come from base. For example, base 0x07 with bold and reverse first
// gives foreground 0x0F on 0, then the swap gives foreground 0x08 on 7, so the result is 0x78.
uint8_t attr_of(Pen p, uint8_t base, bool mono, bool screen_reverse) {
  // A reversed pen on a reversed screen comes out normal, hence the "not equal" and not an "or".
  p.reverse = p.reverse != screen_reverse;
  if (mono) {
    // The monochrome adapter's attributes: underline, bright, reverse, blink, invisible.
    uint8_t a = p.reverse ? 0x70 : (p.underline ? 0x01 : 0x07);
    if (p.bold) a |= 0x08;
    // Conceal replaces the whole value, so it must come after bold and before blink: the text
    // takes its background's colour but can still carry the blink bit.
    if (p.conceal) a = p.reverse ? 0x77 : 0x00;
    if (p.blink) a |= 0x80;
    return a;
  }
  uint8_t fg = p.fg == kDefaultColour ? (base & 0x0F) : p.fg;
  // Only three bits are left for the background because bit 7 means blink, so a bright background
  // such as 12 is shown as 4.
  uint8_t bg = p.bg == kDefaultColour ? ((base >> 4) & 0x07) : (p.bg & 0x07);
  if (p.bold) fg |= 0x08;
  // Faint can only take the intensity bit away (12 becomes 4), and it gives way to bold when both
  // are set.
  if (p.faint && !p.bold) fg &= 0x07;
  if (p.reverse) {
    const uint8_t was_fg = fg;
    fg = static_cast<uint8_t>(bg | (p.bold ? 0x08 : 0));
    // The old foreground loses its intensity bit here, since in the background's place it would
    // land on the blink bit.
    bg = was_fg & 0x07;
  }
  if (p.conceal) fg = bg;
  return static_cast<uint8_t>((p.blink ? 0x80 : 0) | (bg << 4) | fg);
}

// Returns the attribute for text drawn now, worked out again only when something it depends on has
// changed. The base colour and the mono flag are compared here, but a change of pen or of
// screen_reverse is not noticed, so code that changes those must clear attr_known.
uint8_t text_attr() {
  AnsiState& s = st();
  const uint8_t base = default_attr();
  const bool mono = monochrome();
  if (!s.attr_known || s.attr_base != base || s.attr_mono != mono) {
    s.attr = attr_of(s.pen, base, mono, s.screen_reverse);
    s.attr_base = base;
    s.attr_mono = mono;
    s.attr_known = true;
  }
  return s.attr;
}

// Erased cells take the background the host chose, as xterm's do.
uint8_t erase_attr() {
  const uint8_t base = default_attr();
  uint8_t a = base;
  // Only the background comes from the pen; the foreground stays the default one, and bold,
  // reverse or blink do not spread to erased cells.
  if (!monochrome() && st().pen.bg != kDefaultColour) a = static_cast<uint8_t>(((st().pen.bg & 0x07) << 4) | (base & 0x0F));
  return st().screen_reverse ? screen::swap_attr(a) : a;
}

// The way to change the pen: assigning st().pen directly would leave text_attr returning the old
// cached attribute.
void set_pen(const Pen& p) {
  st().pen = p;
  st().attr_known = false;
}

// ---- the cursor and the cells ----

int row() { return video().cursor_row(); }
int col() { return video().cursor_col(); }
int region_top() { return emu().scroll_top; }
int region_bottom() { return emu().scroll_bottom; }

// Moves the cursor with both coordinates clamped to the window, so handlers may pass values far
// out of range. It also cancels a pending wrap, so code that wants to keep that flag must set it
// afterwards.
void move_to(int r, int c) {
  st().wrap_pending = false;
  video().set_cursor(std::clamp(r, static_cast<int>(kTopRow), static_cast<int>(kBottomRow)),
                     std::clamp(c, 0, static_cast<int>(kLastColumn)));
}

// A row given by the host: inside the region in origin mode, counted from its top.
void move_to_host_row(int host_row, int c) {
  if (st().origin) {
    // With a region of rows 5 to 10, host row 3 becomes 5 + 3 - 1 = 7, and host row 20 stops at
    // 10.
    move_to(std::clamp(region_top() + host_row - 1, region_top(), region_bottom()), c);
  } else {
    move_to(host_row, c);
  }
}

// Both ends are included, and a range with from above to draws nothing; callers rely on this at
// the window's edges.
void blank(int r, int from, int to, uint8_t attr) {
  Cell* cells = video().cells[r];
  for (int c = from; c <= to; ++c) cells[c] = Cell{' ', attr};
}

void blank_rows(int from, int to, uint8_t attr) {
  for (int r = from; r <= to; ++r) blank(r, 0, kLastColumn, attr);
}

// Rows top..bottom move up (or down) by n; the rows that come free are blank.
void scroll_rows(int top, int bottom, int n, bool up) {
  // The count is cut to the height of the range, so a large n simply blanks it. For rows 5 to 10
  // and n = 2 upwards, rows 7 to 10 move to 5 to 8 and rows 9 and 10 are blanked; downwards, rows
  // 5 to 8 move to 7 to 10 and rows 5 and 6 are blanked. Source and target may overlap, hence
  // memmove.
  if (top > bottom) return;
  const uint8_t attr = erase_attr();
  n = std::min(n, bottom - top + 1);
  auto& cells = video().cells;
  const size_t moved = sizeof(cells[0]) * static_cast<size_t>(bottom - top + 1 - n);
  if (up) {
    if (moved != 0) std::memmove(&cells[top][0], &cells[top + n][0], moved);
    blank_rows(bottom - n + 1, bottom, attr);
  } else {
    if (moved != 0) std::memmove(&cells[top + n][0], &cells[top][0], moved);
    blank_rows(top, top + n - 1, attr);
  }
}

// Line feed without a carriage return. It scrolls only when the cursor is exactly on the region's
// last row; below the region the cursor moves down to the window's last row and then stays there
// without scrolling.
void index_down() {
  const int r = row();
  if (r == region_bottom()) {
    scroll_rows(region_top(), region_bottom(), 1, true);
  } else if (r < kBottomRow) {
    video().set_cursor(r + 1, col());
  }
  st().wrap_pending = false;
}

// The mirror of index_down: it scrolls down only from the region's first row, and above the region
// it stops at the window's top.
void reverse_index() {
  const int r = row();
  if (r == region_top()) {
    scroll_rows(region_top(), region_bottom(), 1, false);
  } else if (r > kTopRow) {
    video().set_cursor(r - 1, col());
  }
  st().wrap_pending = false;
}

// Puts stops at columns 8, 16, 24 and so on, counted from 0. It runs at the first use of tabs, so
// each user of tab_stops checks tabs_set first; the flag also keeps a table the host has emptied
// from being filled again.
void lay_out_tabs() {
  AnsiState& s = st();
  for (int c = 0; c < kAnsiColumns; ++c) s.tab_stops[c] = c != 0 && c % kTabWidth == 0;
  s.tabs_set = true;
}

void tab_forward() {
  if (!st().tabs_set) lay_out_tabs();
  // The search starts one column on, so a cursor already on a stop goes to the next one: from
  // column 8 to 16. With no stop left it ends on the last column.
  int c = col() + 1;
  while (c < kLastColumn && !st().tab_stops[c]) ++c;
  move_to(row(), std::min(c, static_cast<int>(kLastColumn)));
}

void tab_backward() {
  if (!st().tabs_set) lay_out_tabs();
  int c = col() - 1;
  while (c > 0 && !st().tab_stops[c]) --c;
  move_to(row(), std::max(c, 0));
}

// Draws one glyph at the cursor, already translated to the PC's set. Filling the last column does
// not wrap at once: the cursor stays there with wrap_pending set, and the next glyph wraps first.
// A line of exactly the window's width followed by CR LF therefore leaves no empty row.
void print(uint8_t glyph) {
  AnsiState& s = st();
  platform::VideoMemory& v = video();
  if (s.wrap_pending) {
    s.wrap_pending = false;
    // The column is set to 0 before index_down, which keeps the column it finds.
    v.set_cursor(v.cursor_row(), 0);
    index_down();
  }
  const int r = v.cursor_row(), c = v.cursor_col();
  Cell* cells = v.cells[r];
  // Insert mode moves the rest of the row one cell to the right, and the cell in the last column
  // is lost.
  if (s.insert && c < kLastColumn) std::memmove(&cells[c + 1], &cells[c], sizeof(Cell) * static_cast<size_t>(kLastColumn - c));
  cells[c] = Cell{glyph, text_attr()};
  // The glyph is kept after translation, so repeat_glyph can print it again without looking at the
  // character set.
  s.last_glyph = glyph;
  if (c < kLastColumn) {
    v.set_cursor(r, c + 1);
  } else if (s.autowrap && core::active_settings().auto_wrap != 0) {
    // The host's DECAWM, and the user's AW OFF over it.
    s.wrap_pending = true;
  }
  copy_drawn_byte(glyph);
}

// ---- character sets ----

// DEC special graphics for 0x5F..0x7E, as the PC's glyphs; where the PC has none, the nearest.
constexpr uint8_t kDecGraphics[32] = {
    ' ',  0x04, 0xB1, kReplacementGlyph, kReplacementGlyph, kReplacementGlyph, kReplacementGlyph, 0xF8,
    0xF1, kReplacementGlyph, kReplacementGlyph, 0xD9, 0xBF, 0xDA, 0xC0, 0xC5,
    0xC4, 0xC4, 0xC4, 0xC4, '_',  0xC3, 0xB4, 0xC1,
    0xC2, 0xB3, 0xF3, 0xF2, 0xE3, kReplacementGlyph, 0x9C, 0xFA,
};
constexpr uint8_t kPound = 0x9C;

// Translates a printable byte through the character set now shifted in. The caller passes 0x20 to
// 0x7E, which keeps b - 0x5F inside the 32 entries of kDecGraphics. Sets other than '0' and 'A'
// leave the byte as it is.
uint8_t mapped(uint8_t b) {
  const uint8_t set = st().charsets[st().shift];
  if (set == '0' && b >= 0x5F) return kDecGraphics[b - 0x5F];
  if (set == 'A' && b == '#') return kPound;
  return b;
}

// ---- UTF-8 ----

void print_code_point(uint32_t cp) {
  // C1 controls have no glyph, and a mark that takes no cell of its own is not drawn at all.
  if (cp >= 0x80 && cp < 0xA0) return;
  if (platform::unicode_zero_width(cp)) return;
  const uint8_t glyph = platform::unicode_to_cp437(cp);
  // A result of 0 from the CP437 lookup is treated as "no such glyph".
  print(glyph != 0 ? glyph : kReplacementGlyph);
}

// A byte of 0x80 or above in UTF-8: a whole character drawn once its last byte is in, and one
// replacement glyph for each broken sequence or stray byte.
void utf8_byte(uint8_t b) {
  AnsiState& s = st();
  if (s.utf8_left != 0) {
    if ((b & 0xC0) == 0x80) {
      s.code_point = (s.code_point << 6) | (b & 0x3Fu);
      if (--s.utf8_left == 0) {
        const uint32_t cp = s.code_point;
        // The floor refuses overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 a three-byte
        // sequence must reach. Surrogates and values past 0x10FFFF are refused too. E2 82 AC
        // passes: 0x02, then 0x82, then 0x20AC.
        const bool valid = cp >= s.code_point_floor && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
          print_code_point(cp);
        } else {
          print(kReplacementGlyph);
        }
      }
      return;
    }
    // The byte is no continuation, so the unfinished character is shown as one replacement glyph;
    // the byte itself is then examined below as a possible first byte.
    s.utf8_left = 0;
    print(kReplacementGlyph);
  }
  // C0 and C1 could start only overlong forms and F5 upwards only values past 0x10FFFF, so they
  // fall to the last branch with stray continuation bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    s.code_point = b & 0x1Fu;
    s.code_point_floor = 0x80;
    s.utf8_left = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    s.code_point = b & 0x0Fu;
    s.code_point_floor = 0x800;
    s.utf8_left = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    s.code_point = b & 0x07u;
    s.code_point_floor = 0x10000;
    s.utf8_left = 3;
  } else {
    print(kReplacementGlyph);
  }
}

// A sequence cut short by a byte below 0x80 still shows as one glyph.
void end_utf8_sequence() {
  if (st().utf8_left == 0) return;
  st().utf8_left = 0;
  print(kReplacementGlyph);
}

// ---- replies ----

void reply(const char* text) { serial::send_string(text); }

// ---- parameters ----

uint16_t param(size_t i) { return i < st().param_count ? st().params[i] : 0; }
// A count: 0 or missing means 1.
int count(size_t i = 0) { return std::max<int>(1, param(i)); }

// ---- CSI handlers ----

void cursor_up() {
  // The region's top stops the cursor only if it starts on or below it. With a region of rows 5 to
  // 20, five up from row 7 ends on 5, while from row 3 the limit is the window's top.
  const int limit = row() >= region_top() ? region_top() : kTopRow;
  move_to(std::max(row() - count(), limit), col());
}

void cursor_down() {
  // The same rule downwards: a cursor already below the region may go on to the window's last row.
  // Unlike index_down, this never scrolls.
  const int limit = row() <= region_bottom() ? region_bottom() : kBottomRow;
  move_to(std::min(row() + count(), limit), col());
}

void cursor_right() { move_to(row(), col() + count()); }
void cursor_left() { move_to(row(), col() - count()); }

void next_line() {
  cursor_down();
  move_to(row(), 0);
}

void previous_line() {
  cursor_up();
  move_to(row(), 0);
}

void column_absolute() { move_to(row(), count() - 1); }
void row_absolute() { move_to_host_row(count(), col()); }
void row_relative() { cursor_down(); }
void column_relative() { cursor_right(); }
// The host counts columns from 1 and the cells from 0. Rows need no such change outside origin
// mode, because window rows carry the host's numbers.
void position() { move_to_host_row(count(0), count(1) - 1); }

void tab_forward_n() {
  for (int i = count(); i > 0; --i) tab_forward();
}

void tab_backward_n() {
  for (int i = count(); i > 0; --i) tab_backward();
}

void home() { move_to_host_row(1, 0); }

// Erases from the cursor to the end (0), from the start to the cursor (1) or the whole window (2),
// the cursor's cell included each time. Other values change nothing, not even the pending wrap.
void erase_display() {
  const int r = row(), c = col();
  const uint8_t a = erase_attr();
  switch (param(0)) {
    case 0:
      blank(r, c, kLastColumn, a);
      blank_rows(r + 1, kBottomRow, a);
      break;
    case 1:
      blank_rows(kTopRow, r - 1, a);
      blank(r, 0, c, a);
      break;
    case 2:
      // ANSI-BBS hosts (and ANSI.SYS before them) expect the cursor home after a clear; Linux
      // programs send the home themselves.
      blank_rows(kTopRow, kBottomRow, a);
      home();
      return;
    default:
      return;
  }
  st().wrap_pending = false;
}

void erase_in_line() {
  const int r = row(), c = col();
  const uint8_t a = erase_attr();
  switch (param(0)) {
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
      return;
  }
  st().wrap_pending = false;
}

void insert_lines() {
  // Outside the scroll region the sequence is ignored. Inside it, only the rows from the cursor to
  // the region's bottom move, so the rows above the cursor stay in place.
  if (row() < region_top() || row() > region_bottom()) return;
  scroll_rows(row(), region_bottom(), count(), false);
  move_to(row(), 0);
}

void delete_lines() {
  if (row() < region_top() || row() > region_bottom()) return;
  scroll_rows(row(), region_bottom(), count(), true);
  move_to(row(), 0);
}

void insert_characters() {
  // The count is cut to the cells from the cursor to the row's end, so the length moved below
  // cannot become negative; at the limit nothing is moved and the rest of the row is blanked.
  const int c = col(), n = std::min(count(), kAnsiColumns - c);
  Cell* cells = video().cells[row()];
  std::memmove(&cells[c + n], &cells[c], sizeof(Cell) * static_cast<size_t>(kAnsiColumns - c - n));
  blank(row(), c, c + n - 1, erase_attr());
  st().wrap_pending = false;
}

void delete_characters() {
  const int c = col(), n = std::min(count(), kAnsiColumns - c);
  Cell* cells = video().cells[row()];
  std::memmove(&cells[c], &cells[c + n], sizeof(Cell) * static_cast<size_t>(kAnsiColumns - c - n));
  // The cells freed by the shift are the last n of the row, not those at the cursor.
  blank(row(), kAnsiColumns - n, kLastColumn, erase_attr());
  st().wrap_pending = false;
}

void erase_characters() {
  const int c = col();
  blank(row(), c, std::min(c + count() - 1, static_cast<int>(kLastColumn)), erase_attr());
  st().wrap_pending = false;
}

void scroll_up() { scroll_rows(region_top(), region_bottom(), count(), true); }
void scroll_down() { scroll_rows(region_top(), region_bottom(), count(), false); }

void repeat_glyph() {
  // A parameter can be as large as 9999, so the count is held to one windowful of glyphs.
  for (int i = std::min(count(), kAnsiColumns * kAnsiRows); i > 0; --i) print(st().last_glyph);
}

void device_attributes() {
  if (param(0) == 0) reply(kDeviceAttributes);
}

void status_report() {
  if (param(0) == 5) reply(kStatusOk);
  // The cursor's place is sent with the column counted from 1. In origin mode with a region
  // starting at row 5, row 7 is reported as 3, the number that would bring the cursor back there.
  if (param(0) == 6) {
    // In origin mode rows count from the region's top; a cursor restored outside it counts from
    // the window's.
    const bool in_region = row() >= region_top() && row() <= region_bottom();
    const int host_row = st().origin && in_region ? row() - region_top() + 1 : row();
    char text[24];
    std::snprintf(text, sizeof(text), "\x1b[%d;%dR", host_row, col() + 1);
    reply(text);
  }
}

void clear_tabs() {
  // The default stops must exist before one is removed; laid out later, they would bring the
  // removed stop back.
  if (!st().tabs_set) lay_out_tabs();
  if (param(0) == 0) st().tab_stops[col()] = false;
  if (param(0) == 3) std::fill(std::begin(st().tab_stops), std::end(st().tab_stops), false);
}

void set_region() {
  // A bottom beyond the window means the window's last row, as in xterm.
  const int top = count(0);
  const int bottom = std::min<int>(param(1) == 0 ? kBottomRow : param(1), kBottomRow);
  // A region needs at least two rows; anything smaller leaves the old region and the cursor as
  // they were. "CSI r" without parameters gives the full window.
  if (top >= bottom) return;
  emu().scroll_top = static_cast<uint8_t>(top);
  emu().scroll_bottom = static_cast<uint8_t>(bottom);
  home();
}

// ESC 7, CSI s and modes 1048 and 1049 all use this one slot, so a later save replaces an earlier
// one. The row kept is the window's row, not the host's, so restoring it does not depend on the
// region.
void save_cursor() {
  AnsiState& s = st();
  s.saved = SavedCursor{static_cast<uint8_t>(row()), static_cast<uint8_t>(col()), s.pen, {s.charsets[0], s.charsets[1]},
                        s.shift, s.origin, s.wrap_pending};
  s.saved_valid = true;
}

void restore_cursor() {
  AnsiState& s = st();
  // Without an earlier save, the values of a default SavedCursor are restored.
  if (!s.saved_valid) s.saved = SavedCursor{};
  const SavedCursor saved = s.saved;
  set_pen(saved.pen);
  s.charsets[0] = saved.charsets[0];
  s.charsets[1] = saved.charsets[1];
  s.shift = saved.shift;
  s.origin = saved.origin;
  move_to(saved.row, saved.col);
  // This follows move_to, which clears the flag. The pending wrap returns only if wrapping is
  // still on and the cursor was saved on the last column.
  s.wrap_pending = saved.wrap_pending && s.autowrap && saved.col == kLastColumn;
}

// The screen the host sees while the alternate one is shown.
void switch_screen(bool alternate) {
  AnsiState& s = st();
  // A repeated request must do nothing: a second switch to the alternate screen would otherwise
  // save its contents over the normal screen. What the alternate screen held is not kept on
  // leaving, and it starts blank each time.
  if (s.alternate == alternate) return;
  auto& cells = video().cells;
  if (alternate) {
    std::memcpy(s.normal_screen, &cells[kTopRow][0], sizeof(s.normal_screen));
    blank_rows(kTopRow, kBottomRow, erase_attr());
  } else {
    std::memcpy(&cells[kTopRow][0], s.normal_screen, sizeof(s.normal_screen));
  }
  s.alternate = alternate;
}

// Every cell of the window changes to reverse video or back, and what comes after follows.
void set_screen_reverse(bool on) {
  AnsiState& s = st();
  // The cells are swapped in place, so setting the mode when it is already on would turn them
  // back.
  if (s.screen_reverse == on) return;
  s.screen_reverse = on;
  s.attr_known = false;
  for (int r = kTopRow; r <= kBottomRow; ++r) {
    for (Cell& cell : video().cells[r]) cell.attr = screen::swap_attr(cell.attr);
  }
}

void set_cursor_hidden(bool hidden) {
  st().cursor_hidden = hidden;
  video().set_cursor_hidden(hidden);
}

// Handles the private modes, those sent after "CSI ?". Modes 47 and 1047 change the screen and
// leave the cursor where it is; 1049 also saves the cursor on entry and restores it on leaving.
void dec_mode(uint16_t mode, bool on) {
  AnsiState& s = st();
  switch (mode) {
    case 1:
      if (on) {
        emu().keypad_modes |= kCursorKeysApplication;
      } else {
        emu().keypad_modes &= static_cast<uint8_t>(~kCursorKeysApplication);
      }
      break;
    case 5:
      set_screen_reverse(on);
      break;
    case 6:
      s.origin = on;
      // The cursor goes home after the flag is set, so home already follows the new mode: the
      // region's top with origin mode on, the window's top with it off.
      home();
      break;
    case 7:
      s.autowrap = on;
      if (!on) s.wrap_pending = false;
      break;
    case 25:
      set_cursor_hidden(!on);
      break;
    case 47:
    case 1047:
      switch_screen(on);
      break;
    case 1048:
      if (on) {
        save_cursor();
      } else {
        restore_cursor();
      }
      break;
    case 1049:
      if (on) {
        save_cursor();
        switch_screen(true);
      } else {
        switch_screen(false);
        restore_cursor();
      }
      break;
    default:
      // Column mode, mouse reports, bracketed paste and the rest: a terminal
      // that cannot show them takes them quietly.
      break;
  }
}

void ansi_mode(uint16_t mode, bool on) {
  if (mode == 4) st().insert = on;
  if (mode == 20) st().newline_mode = on;
}

void modes(bool on, bool dec) {
  // One sequence may carry several modes, such as "?1;25h". With no fields the loop still runs
  // once with 0, which matches no mode.
  for (size_t i = 0; i < std::max<size_t>(1, st().param_count); ++i) {
    if (dec) {
      dec_mode(param(i), on);
    } else {
      ansi_mode(param(i), on);
    }
  }
}

void set_mode() { modes(true, false); }
void reset_mode() { modes(false, false); }
void dec_set() { modes(true, true); }
void dec_reset() { modes(false, true); }

// ITU colour after 38 or 48 (";5;n", ";2;r;g;b", or the same parts after ':'): false when the
// fields make no colour. `used` is how many fields after 38 or 48 it took.
bool extended_colour(size_t at, uint8_t& colour, size_t& used) {
  const AnsiState& s = st();
  // Bit i of sub_params is set when field i followed a ':'. The colon form ends at its last linked
  // field, while the semicolon form may use the rest of the list.
  const bool colon = (s.sub_params >> (at + 1) & 1u) != 0;
  size_t end = s.param_count;
  if (colon) {
    end = at + 1;
    while (end < s.param_count && (s.sub_params >> end & 1u) != 0) ++end;
  }
  // Until a colour is recognised, all the fields in reach count as used, so the caller does not
  // read the pieces of a broken colour as attributes of their own.
  used = end - at - 1;
  if (at + 1 >= end) return false;
  const uint16_t kind = s.params[at + 1];
  if (kind == 5 && at + 2 < end) {
    used = 2;
    colour = kXterm256[std::min<uint16_t>(s.params[at + 2], 255)];
    return true;
  }
  if (kind != 2) return false;
  // "38:2:id:r:g:b" carries a colour-space id that the ";" form has not.
  const size_t first = colon && end - at >= 6 ? at + 3 : at + 2;
  if (first + 3 > end) return false;
  used = first + 2 - at;
  auto level = [&](size_t i) { return static_cast<int>(std::min<uint16_t>(s.params[i], 255)); };
  colour = nearest_pc_colour({level(first), level(first + 1), level(first + 2)});
  return true;
}

// Applies the SGR fields from left to right to a copy of the pen and stores it once at the end. An
// empty "CSI m" runs the loop once with 0, which resets the pen.
void graphic_rendition() {
  AnsiState& s = st();
  Pen p = s.pen;
  const size_t n = std::max<size_t>(1, s.param_count);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t v = param(i);
    switch (v) {
      case 0:
        p = Pen{};
        break;
      case 1:
        p.bold = true;
        break;
      case 2:
        p.faint = true;
        break;
      case 4:
      case 21:
        p.underline = true;
        break;
      case 5:
      case 6:
        p.blink = true;
        break;
      case 7:
        p.reverse = true;
        break;
      case 8:
        p.conceal = true;
        break;
      case 22:
        p.bold = p.faint = false;
        break;
      case 24:
        p.underline = false;
        break;
      case 25:
        p.blink = false;
        break;
      case 27:
        p.reverse = false;
        break;
      case 28:
        p.conceal = false;
        break;
      case 38:
      case 48: {
        size_t used = 0;
        uint8_t colour = 0;
        if (extended_colour(i, colour, used)) (v == 38 ? p.fg : p.bg) = colour;
        // Steps over the colour's own fields; otherwise the 5 in "38;5;196" would turn blink on.
        i += used;
        break;
      }
      case 10:
        // The glyph choice is part of the state and not of the pen, so SGR 0 and a cursor restore
        // leave it alone.
        s.pc_glyphs = false;
        break;
      case 11:
      case 12:
        s.pc_glyphs = true;
        break;
      case 39:
        p.fg = kDefaultColour;
        break;
      case 49:
        p.bg = kDefaultColour;
        break;
      default:
        if (v >= 30 && v <= 37) p.fg = kAnsiToPc[v - 30];
        if (v >= 40 && v <= 47) p.bg = kAnsiToPc[v - 40];
        if (v >= 90 && v <= 97) p.fg = static_cast<uint8_t>(kAnsiToPc[v - 90] | 8);
        if (v >= 100 && v <= 107) p.bg = static_cast<uint8_t>(kAnsiToPc[v - 100] | 8);
        // Italic, strike-through, fonts and the rest have no place in a PC attribute.
        break;
    }
    // Colon-separated parts belong to the field before them.
    while (i + 1 < s.param_count && (s.sub_params >> (i + 1) & 1u) != 0) ++i;
  }
  set_pen(p);
}

void full_reset();

// Puts the modes, character sets, pen, region and keypad back to their defaults and forgets the
// saved cursor, but does not erase the window or change the tab stops, unlike full_reset.
void soft_reset() {
  AnsiState& s = st();
  s.insert = s.origin = false;
  s.autowrap = true;
  s.charsets[0] = s.charsets[1] = 'B';
  s.shift = 0;
  s.saved_valid = false;
  set_pen(Pen{});
  set_cursor_hidden(false);
  reset_scroll_region();
  emu().keypad_modes = 0;
}

struct CsiRow {
  uint8_t marker;
  uint8_t intermediate;
  uint8_t final;
  void (*handler)();
};

// Looked up by the marker after CSI, the intermediate byte and the final byte.
constexpr CsiRow kCsiTable[] = {
    {0, 0, '@', insert_characters},  {0, 0, 'A', cursor_up},          {0, 0, 'B', cursor_down},
    {0, 0, 'C', cursor_right},       {0, 0, 'D', cursor_left},        {0, 0, 'E', next_line},
    {0, 0, 'F', previous_line},      {0, 0, 'G', column_absolute},    {0, 0, 'H', position},
    {0, 0, 'I', tab_forward_n},      {0, 0, 'J', erase_display},      {0, 0, 'K', erase_in_line},
    {0, 0, 'L', insert_lines},       {0, 0, 'M', delete_lines},       {0, 0, 'P', delete_characters},
    {0, 0, 'S', scroll_up},          {0, 0, 'T', scroll_down},        {0, 0, 'X', erase_characters},
    {0, 0, 'Z', tab_backward_n},     {0, 0, '`', column_absolute},    {0, 0, 'a', column_relative},
    {0, 0, 'b', repeat_glyph},       {0, 0, 'c', device_attributes},  {0, 0, 'd', row_absolute},
    {0, 0, 'e', row_relative},       {0, 0, 'f', position},           {0, 0, 'g', clear_tabs},
    {0, 0, 'h', set_mode},           {0, 0, 'l', reset_mode},         {0, 0, 'm', graphic_rendition},
    {0, 0, 'n', status_report},      {0, 0, 'r', set_region},         {0, 0, 's', save_cursor},
    {0, 0, 'u', restore_cursor},     {'?', 0, 'h', dec_set},          {'?', 0, 'l', dec_reset},
    {'?', 0, 'J', erase_display},    {'?', 0, 'K', erase_in_line},    {0, '!', 'p', soft_reset},
};

// Finals 0x40..0x7E of the plain sequences, indexed: the common ones need no search.
constexpr std::array<void (*)(), 63> kPlainCsi = [] {
  std::array<void (*)(), 63> t{};
  for (const CsiRow& r : kCsiTable) {
    // Entries without a handler stay null, which dispatch_csi takes as "ignore".
    if (r.marker == 0 && r.intermediate == 0) t[r.final - 0x40] = r.handler;
  }
  return t;
}();

// The final byte must be 0x40 to 0x7E, as csi_byte ensures, since it indexes kPlainCsi without a
// further check. Sequences with a marker or an intermediate are searched for in the full table,
// and those not listed do nothing.
void dispatch_csi(uint8_t final) {
  const AnsiState& s = st();
  if (s.marker == 0 && s.intermediate == 0) {
    if (void (*h)() = kPlainCsi[final - 0x40]) h();
    return;
  }
  for (const CsiRow& r : kCsiTable) {
    if (r.marker == s.marker && r.intermediate == s.intermediate && r.final == final) {
      r.handler();
      return;
    }
  }
}

// ---- ESC handlers ----

void alignment_pattern() {
  const uint8_t attr = st().screen_reverse ? screen::swap_attr(default_attr()) : default_attr();
  for (int r = kTopRow; r <= kBottomRow; ++r) {
    for (int c = 0; c < kAnsiColumns; ++c) video().cells[r][c] = Cell{'E', attr};
  }
  move_to(kTopRow, 0);
}

// Runs a finished ESC sequence. After '(' or ')' the final byte is the name of a character set and
// is stored as it is; mapped later acts on '0' and 'A' and draws the other sets unchanged.
void dispatch_escape(uint8_t final, uint8_t intermediate) {
  AnsiState& s = st();
  if (intermediate == 0) {
    switch (final) {
      case '7':
        save_cursor();
        break;
      case '8':
        restore_cursor();
        break;
      case 'D':
        index_down();
        break;
      case 'E':
        // The column goes first: index_down keeps it, and the new line starts at the left.
        move_to(row(), 0);
        index_down();
        break;
      case 'H':
        if (!s.tabs_set) lay_out_tabs();
        s.tab_stops[col()] = true;
        break;
      case 'M':
        reverse_index();
        break;
      case 'Z':
        reply(kDeviceAttributes);
        break;
      case 'c':
        full_reset();
        break;
      case '=':
        emu().keypad_modes |= kKeypadApplication;
        break;
      case '>':
        emu().keypad_modes &= static_cast<uint8_t>(~kKeypadApplication);
        break;
      default:
        break;
    }
    return;
  }
  if (intermediate == '#' && final == '8') alignment_pattern();
  if (intermediate == '(') s.charsets[0] = final;
  if (intermediate == ')') s.charsets[1] = final;
}

// Starts over with a fresh AnsiState, then brings what lies outside it into line: region, keypad
// modes, the visible cursor and the cells. The state is reset first, so the final move_to works
// with the new one.
void full_reset() {
  reset_ansi_state();
  reset_scroll_region();
  emu().keypad_modes = 0;
  video().set_cursor_hidden(false);
  blank_rows(kTopRow, kBottomRow, default_attr());
  move_to(kTopRow, 0);
}

// ---- C0 controls, in any state ----

// What the control does; the ones that move the cursor go to the printer and the capture too.
void control(uint8_t b) {
  AnsiState& s = st();
  switch (b) {
    case ascii::kBel:
      screen::bell();
      return;
    case ascii::kBs:
      if (col() > 0) move_to(row(), col() - 1);
      st().wrap_pending = false;
      break;
    case ascii::kTab:
      tab_forward();
      break;
    case ascii::kLf:
    case kVt:
    case ascii::kFf:
      index_down();
      // In newline mode a line feed also returns to column 0; otherwise the host must send its own
      // CR.
      if (s.newline_mode) move_to(row(), 0);
      break;
    case ascii::kCr:
      move_to(row(), 0);
      break;
    case ascii::kSo:
      s.shift = 1;
      return;
    case ascii::kSi:
      s.shift = 0;
      return;
    default:
      return;
  }
  copy_drawn_byte(b);
}

// The controls a VT102 acts on or drops; an ANSI-BBS host's other codes are glyphs.
bool acted_on_control(uint8_t b) {
  switch (b) {
    case ascii::kNul:
    case kEnq:
    case ascii::kBel:
    case ascii::kBs:
    case ascii::kTab:
    case ascii::kLf:
    case kVt:
    case ascii::kFf:
    case ascii::kCr:
    case ascii::kSo:
    case ascii::kSi:
    case ascii::kCan:
    case ascii::kSub:
    case ascii::kEsc:
      return true;
    default:
      return false;
  }
}

// Clears what the previous sequence collected. Only the first parameter is zeroed, since csi_byte
// zeroes each later one when its separator arrives.
void start_sequence(AnsiParse parse) {
  AnsiState& s = st();
  s.parse = parse;
  s.marker = 0;
  s.intermediate = 0;
  s.param_count = 0;
  s.sub_params = 0;
  s.params_overflow = false;
  s.params[0] = 0;
}

void csi_byte(uint8_t b) {
  AnsiState& s = st();
  if (b >= '0' && b <= '9') {
    // The first digit or separator opens field 0, so ";5" gives the two fields 0 and 5.
    if (s.param_count == 0) s.param_count = 1;
    if (!s.params_overflow) {
      uint16_t& p = s.params[s.param_count - 1];
      // Holding the value at 9999 keeps a long run of digits within the 16-bit field.
      p = static_cast<uint16_t>(std::min(p * 10 + (b - '0'), 9999));
    }
  } else if (b == ';' || b == ':') {
    if (s.param_count == 0) s.param_count = 1;
    if (s.param_count < kAnsiParameters) {
      s.params[s.param_count] = 0;
      if (b == ':') s.sub_params = static_cast<uint16_t>(s.sub_params | (1u << s.param_count));
      ++s.param_count;
    } else {
      // Fields past the last one kept are read and dropped.
      s.params_overflow = true;
    }
  } else if (b >= '<' && b <= '?') {
    if (s.param_count == 0 && s.marker == 0 && s.intermediate == 0) {
      s.marker = b;
    } else {
      // A marker is valid only directly after "CSI"; anywhere else it spoils the sequence, which
      // is then read to its final byte without effect.
      s.parse = AnsiParse::CsiIgnore;
    }
  } else if (b >= 0x20 && b <= 0x2F) {
    s.intermediate = b;
  } else if (b >= 0x40 && b <= 0x7E) {
    s.parse = AnsiParse::Ground;
    dispatch_csi(b);
  }
}

// A byte inside an escape sequence or a control string.
void sequence_byte(uint8_t b) {
  AnsiState& s = st();
  if (s.parse == AnsiParse::String || s.parse == AnsiParse::StringEscape) {
    if (s.parse == AnsiParse::StringEscape) {
      if (b == kStringTerminator) {
        s.parse = AnsiParse::Ground;
        return;
      }
      // ESC inside a string followed by anything but '\' ends the string and starts a new
      // sequence, so the byte is read again as the one after ESC. The state is Escape by then, so
      // the call does not come back here.
      start_sequence(AnsiParse::Escape);
      sequence_byte(b);
      return;
    }
    // The contents of OSC, DCS and similar strings are dropped byte by byte until BEL, CAN, SUB or
    // ESC '\' ends them.
    if (b == ascii::kEsc) {
      s.parse = AnsiParse::StringEscape;
    } else if (b == ascii::kBel || b == ascii::kCan || b == ascii::kSub) {
      s.parse = AnsiParse::Ground;
    }
    return;
  }
  // ESC restarts with a new sequence, and CAN or SUB abandons the current one.
  if (b < 0x20) {
    if (b == ascii::kEsc) {
      start_sequence(AnsiParse::Escape);
    } else if (b == ascii::kCan || b == ascii::kSub) {
      s.parse = AnsiParse::Ground;
    } else {
      // A control inside a sequence acts at once, and the sequence goes on.
      control(b);
    }
    return;
  }
  // DEL and bytes of 0x80 and above are skipped here, and the sequence goes on as if they had not
  // come.
  if (b >= 0x7F) return;
  switch (s.parse) {
    case AnsiParse::Escape:
      if (b == kCsi) {
        start_sequence(AnsiParse::Csi);
      } else if (b == kOsc || b == kDcs || b == kSos || b == kPm || b == kApc) {
        s.parse = AnsiParse::String;
      } else if (b >= 0x20 && b <= 0x2F) {
        s.intermediate = b;
        s.parse = AnsiParse::EscapeIntermediate;
      } else {
        s.parse = AnsiParse::Ground;
        dispatch_escape(b, 0);
      }
      break;
    case AnsiParse::EscapeIntermediate:
      if (b >= 0x20 && b <= 0x2F) {
        s.intermediate = b;
      } else {
        s.parse = AnsiParse::Ground;
        dispatch_escape(b, s.intermediate);
      }
      break;
    case AnsiParse::Csi:
      csi_byte(b);
      break;
    case AnsiParse::CsiIgnore:
      if (b >= 0x40 && b <= 0x7E) s.parse = AnsiParse::Ground;
      break;
    default:
      s.parse = AnsiParse::Ground;
      break;
  }
}

}  // namespace

AnsiState& ansi_state() {
  static AnsiState state;
  return state;
}

void reset_ansi_state() { ansi_state() = AnsiState{}; }

// Draws the leading run of printable ASCII and returns how many bytes it took. It stops at the
// first other byte, and a result of 0 means that the next byte has to go through
// ansi_display_char.
size_t ansi_display_text(std::span<const uint8_t> text) {
  AnsiState& s = st();
  // Only plain ASCII on the ground, drawn as itself, fills the row straight; the rest (a shift to
  // other glyphs, insert mode, a sequence or a UTF-8 character under way) goes byte by byte.
  if (s.parse != AnsiParse::Ground || s.utf8_left != 0 || s.insert || s.charsets[s.shift] != 'B') return 0;
  // Nothing in a run of plain text can change the pen or the settings, so the attribute and both
  // flags are read once.
  const uint8_t attr = text_attr();
  const bool wraps = s.autowrap && core::active_settings().auto_wrap != 0;
  const bool capturing = core::active_settings().save_file != 0;
  platform::VideoMemory& v = video();
  size_t i = 0;
  while (i < text.size() && text[i] >= 0x20 && text[i] < 0x7F) {
    if (s.wrap_pending) {
      s.wrap_pending = false;
      v.set_cursor(v.cursor_row(), 0);
      index_down();
    }
    const int r = v.cursor_row();
    int c = v.cursor_col();
    Cell* cells = v.cells[r];
    for (; i < text.size() && c <= kLastColumn && text[i] >= 0x20 && text[i] < 0x7F; ++i) {
      cells[c++] = Cell{text[i], attr};
      if (capturing) capture_byte(text[i]);
    }
    // The outer loop's test guarantees at least one byte drawn in this pass, so i - 1 is valid.
    s.last_glyph = text[i - 1];
    if (c <= kLastColumn) {
      v.set_cursor(r, c);
    } else {
      // The last column was drawn: the cursor stays on it, and the next character wraps first (or,
      // with the wrap off, takes its place).
      v.set_cursor(r, kLastColumn);
      s.wrap_pending = wraps;
    }
  }
  return i;
}

// Takes one byte from the host. On the ground it is drawn, acted on or starts a sequence; in any
// other state sequence_byte has it. A plain byte that cuts a UTF-8 character short skips the first
// test, so that the replacement glyph is drawn before it.
void ansi_display_char(uint8_t b) {
  AnsiState& s = st();
  if (s.parse == AnsiParse::Ground) {
    if (b >= 0x20 && b < 0x7F && s.utf8_left == 0) {
      print(s.charsets[s.shift] == 'B' ? b : mapped(b));
      return;
    }
    if (b >= 0x80) {
      if (host_charset_utf8()) {
        utf8_byte(b);
      } else {
        print(b);
      }
      return;
    }
    end_utf8_sequence();
    // ESC is tested before pc_glyphs, so the host can still send SGR 10 to leave that mode. DEL
    // matches no branch below and draws nothing.
    if (b == ascii::kEsc) {
      start_sequence(AnsiParse::Escape);
    } else if (b < 0x20 && ((!acted_on_control(b) && !host_charset_utf8()) || s.pc_glyphs)) {
      // An ANSI-BBS host's art uses the PC's glyphs for the other control codes (♥, ►, ▲ ...),
      // and after SGR 11 for all of them.
      print(b);
    } else if (b < 0x20) {
      control(b);
    } else if (b >= 0x20 && b < 0x7F) {
      print(s.charsets[s.shift] == 'B' ? b : mapped(b));
    }
    return;
  }
  sequence_byte(b);
}

}  // namespace quorin::terminal
