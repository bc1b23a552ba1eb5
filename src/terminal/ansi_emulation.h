// The ANSI emulation: DEC VT102 and ANSI-BBS together, as today's hosts expect of a terminal —
// the PC's 16 colours, DEC line drawing, the deferred wrap of the last column, insert and delete,
// origin mode, tab stops, the alternate screen — drawing CP437 or UTF-8 text as the PC's glyphs.
// A byte parser frames the sequences; a table maps each framed sequence to its handler. A
// sequence it does not know is swallowed to its final byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/video_memory.h"

namespace quorin::terminal {

inline constexpr size_t kAnsiParameters = 16;
inline constexpr int kAnsiRows = 24;
inline constexpr int kAnsiColumns = 80;
inline constexpr uint8_t kDefaultColour = 0xFF;  // the terminal's own colour, not one the host chose
// What a character the PC has no glyph for, or a broken UTF-8 sequence, is drawn as.
inline constexpr uint8_t kReplacementGlyph = '?';

// The graphic rendition a host chose; the PC attribute is worked out from it.
struct Pen {
  uint8_t fg = kDefaultColour;  // PC colour 0..15
  uint8_t bg = kDefaultColour;  // PC colour 0..15 (the PC shows only the dark eight behind text)
  bool bold = false;
  bool faint = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool conceal = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct SavedCursor {
  uint8_t row = 1;
  uint8_t col = 0;
  Pen pen;
  uint8_t charsets[2] = {'B', 'B'};
  uint8_t shift = 0;
  bool origin = false;
  bool wrap_pending = false;
};

enum class AnsiParse : uint8_t { Ground, Escape, EscapeIntermediate, Csi, CsiIgnore, String, StringEscape };

struct AnsiState {
  // The parser.
  AnsiParse parse = AnsiParse::Ground;
  uint8_t marker = 0;        // '<', '=', '>' or '?' right after CSI
  uint8_t intermediate = 0;  // the last of the bytes 0x20..0x2F
  uint16_t params[kAnsiParameters] = {};
  uint8_t param_count = 0;   // fields seen so far, the one being typed included
  uint16_t sub_params = 0;   // bit i: field i followed a ':' (an ITU colour's parts)
  bool params_overflow = false;  // more fields came than are kept

  // The UTF-8 decoder: the code point so far and how many continuation bytes are still to come.
  uint32_t code_point = 0;
  uint32_t code_point_floor = 0;  // below it the sequence was overlong
  uint8_t utf8_left = 0;

  // The screen's state beside the cursor, which is the video memory's.
  bool wrap_pending = false;  // a character went into column 80; the next one wraps first
  bool insert = false;
  bool origin = false;
  bool autowrap = true;
  bool newline_mode = false;  // LF also returns the carriage
  bool cursor_hidden = false;
  bool alternate = false;
  bool screen_reverse = false;  // DECSCNM: the whole window in reverse video
  uint8_t charsets[2] = {'B', 'B'};  // G0 and G1: 'B' ASCII, '0' DEC special graphics, 'A' UK
  uint8_t shift = 0;                 // SO selects G1, SI G0
  bool pc_glyphs = false;            // SGR 11: control codes drawn as the PC's glyphs (the ansi entry's line drawing)
  uint8_t last_glyph = ' ';          // what REP repeats
  bool tab_stops[kAnsiColumns] = {};
  bool tabs_set = false;  // the stops have been laid out

  Pen pen;
  // The attribute for `pen`, kept until the pen or the colours it stands on change.
  uint8_t attr = 0x07;
  uint8_t attr_base = 0;
  bool attr_mono = false;
  bool attr_known = false;

  SavedCursor saved;
  bool saved_valid = false;
  // The normal screen while the alternate one is shown.
  platform::Cell normal_screen[kAnsiRows][kAnsiColumns] = {};
};

AnsiState& ansi_state();
void reset_ansi_state();

// One byte from the line (or typed, with local echo) through the ANSI emulation.
void ansi_display_char(uint8_t byte);
// The printable ASCII that `text` begins with, drawn as ansi_display_char would draw it byte by
// byte (the printer aside: the caller sends those one by one); returns how many were taken, 0
// when the emulation's state wants each byte on its own.
size_t ansi_display_text(std::span<const uint8_t> text);

}  // namespace quorin::terminal
