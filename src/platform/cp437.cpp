/*
 * Converts between the PC's 256 character codes and Unicode through tables computed at compile
 * time, so that a conversion at run time is an array lookup. The code-to-character table comes
 * first and the others are derived from it: one holds each glyph's UTF-8 bytes, and the other is
 * its inverse, widened with lookalikes. A changed entry in the first table therefore reaches all
 * directions by itself. The zero-width test stands apart and searches a short list of ranges.
 * Nothing here changes after compilation, so the functions share no mutable state and need no
 * order of calls.
 */
#include "platform/cp437.h"

#include <array>

namespace quorin::platform {

namespace {

// 0x00..0x1F and 0x7F are the graphic glyphs of the PC's character generator; 0x20..0x7E is ASCII.
constexpr std::array<char32_t, 256> kUnicode = [] {
  std::array<char32_t, 256> t{};
  constexpr char32_t low[32] = {
      U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
      U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
      U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
      U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
  constexpr char32_t high[128] = {
      // 0x80
      U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
      U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
      // 0x90
      U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
      U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
      // 0xA0
      U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
      U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
      // 0xB0
      U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
      U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
      // 0xC0
      U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
      U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
      // 0xD0
      U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
      U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
      // 0xE0
      U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
      U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
      // 0xF0
      U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
      U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};
  for (size_t i = 0; i < 32; ++i) t[i] = low[i];
  // Stops before 127, because 0x7F shows a glyph (the house, U+2302) and not the ASCII delete
  // character.
  for (size_t i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
  t[0x7F] = U'\u2302';
  for (size_t i = 0; i < 128; ++i) t[128 + i] = high[i];
  return t;
}();

// The bytes carry no terminating zero, and a three-byte glyph fills the array, so readers must go
// by `length`.
struct Utf8Glyph {
  char bytes[3] = {};
  uint8_t length = 0;
};

// Every glyph lies in the Basic Multilingual Plane, so three bytes always suffice.
constexpr Utf8Glyph encode(char32_t cp) {
  Utf8Glyph g;
  // The limits are those of UTF-8: below 0x80 one byte, below 0x800 two, otherwise three. A code
  // point above 0xFFFF would need a fourth byte and must not be passed in.
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else {
    // The top four bits go here and six into each byte that follows: U+2500 becomes E2 94 80.
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = [] {
  std::array<Utf8Glyph, 256> t{};
  for (size_t i = 0; i < 256; ++i) t[i] = encode(kUnicode[i]);
  return t;
}();

}  // namespace

char32_t cp437_to_unicode(uint8_t code) { return kUnicode[code]; }

// The view points into the static table, so it stays valid for the whole run, but it is not
// zero-terminated.
std::string_view cp437_to_utf8(uint8_t code) {
  const Utf8Glyph& g = kUtf8[code];
  return {g.bytes, g.length};
}

void append_cp437_utf8(std::string& out, uint8_t code) {
  const Utf8Glyph& g = kUtf8[code];
  out.append(g.bytes, g.length);
}

// Control codes come out as their glyphs too: a 0x0A byte becomes U+25D9, not a line break.
// Callers that want line breaks must split the text first.
std::string cp437_string_to_utf8(std::string_view bytes) {
  std::string out;
  // A lower bound, since each code yields at least one byte; text full of box lines grows to three
  // times this.
  out.reserve(bytes.size());
  for (char c : bytes) append_cp437_utf8(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace quorin::platform

namespace quorin::platform {

namespace {

constexpr size_t kBmp = 0x10000;

// Shapes the PC draws near enough: heavy, dashed and rounded box lines as the plain ones, the
// finer block elements as the nearest half, typographic punctuation as its typewriter form.
struct Near {
  // Must be below kBmp, as it indexes the reverse table directly; a larger value would stop the
  // build.
  char32_t from;
  uint8_t to;
};
constexpr Near kNearest[] = {
    // Heavy lines, arcs, dashes and half lines.
    {U'\u2501', 0xC4}, {U'\u2503', 0xB3}, {U'\u250F', 0xDA}, {U'\u2513', 0xBF}, {U'\u2517', 0xC0},
    {U'\u251B', 0xD9}, {U'\u2523', 0xC3}, {U'\u252B', 0xB4}, {U'\u2533', 0xC2}, {U'\u253B', 0xC1},
    {U'\u254B', 0xC5}, {U'\u256D', 0xDA}, {U'\u256E', 0xBF}, {U'\u256F', 0xD9}, {U'\u2570', 0xC0},
    {U'\u2504', 0xC4}, {U'\u2505', 0xC4}, {U'\u2508', 0xC4}, {U'\u2509', 0xC4}, {U'\u254C', 0xC4},
    {U'\u254D', 0xC4}, {U'\u2506', 0xB3}, {U'\u2507', 0xB3}, {U'\u250A', 0xB3}, {U'\u250B', 0xB3},
    {U'\u254E', 0xB3}, {U'\u254F', 0xB3}, {U'\u2574', 0xC4}, {U'\u2576', 0xC4}, {U'\u2578', 0xC4},
    {U'\u257A', 0xC4}, {U'\u257C', 0xC4}, {U'\u257E', 0xC4}, {U'\u2575', 0xB3}, {U'\u2577', 0xB3},
    {U'\u2579', 0xB3}, {U'\u257B', 0xB3}, {U'\u257D', 0xB3}, {U'\u257F', 0xB3}, {U'\u2571', '/'},
    {U'\u2572', '\\'}, {U'\u2573', 'X'},
    // The scan lines and slanted signs of DEC's line-drawing set.
    {U'\u23BA', 0xC4}, {U'\u23BB', 0xC4}, {U'\u23BC', 0xC4}, {U'\u23BD', '_'},  {U'\u2A7D', 0xF3},
    {U'\u2A7E', 0xF2},
    // Block elements.
    {U'\u2581', 0xDC}, {U'\u2582', 0xDC}, {U'\u2583', 0xDC}, {U'\u2585', 0xDC}, {U'\u2586', 0xDB},
    {U'\u2587', 0xDB}, {U'\u2589', 0xDB}, {U'\u258A', 0xDB}, {U'\u258B', 0xDD}, {U'\u258D', 0xDD},
    {U'\u258E', 0xDD}, {U'\u258F', 0xDD}, {U'\u2594', 0xDF}, {U'\u2595', 0xDE}, {U'\u2596', 0xDC},
    {U'\u2597', 0xDC}, {U'\u2598', 0xDF}, {U'\u2599', 0xDB}, {U'\u259A', 0xB1}, {U'\u259B', 0xDB},
    {U'\u259C', 0xDB}, {U'\u259D', 0xDF}, {U'\u259E', 0xB1}, {U'\u259F', 0xDB},
    // Geometric shapes and symbols.
    {U'\u25A1', 0xFE}, {U'\u25AA', 0xFE}, {U'\u25AB', 0xFE}, {U'\u25FC', 0xFE}, {U'\u25FE', 0xFE},
    {U'\u25CF', 0x07}, {U'\u25C6', 0x04}, {U'\u25C7', 0x04}, {U'\u25B6', 0x10}, {U'\u25B8', 0x10},
    {U'\u25C0', 0x11}, {U'\u25C2', 0x11}, {U'\u25B4', 0x1E}, {U'\u25BE', 0x1F}, {U'\u2713', 0xFB},
    {U'\u2714', 0xFB}, {U'\u2022', 0x07}, {U'\u2219', 0xF9},
    // Letters and signs the PC shows with a glyph of another name.
    {U'\u00D8', 0xED}, {U'\u00F8', 0xED}, {U'\u03B2', 0xE1}, {U'\u03BC', 0xE6}, {U'\u03A0', 0xE3},
    {U'\u2211', 0xE4}, {U'\u2126', 0xEA}, {U'\u03D5', 0xED}, {U'\u2208', 0xEE}, {U'\u2205', 0xED},
    {U'\u00D7', 'x'},  {U'\u00A6', 0xB3}, {U'\u00A8', '"'},  {U'\u00AF', '-'},  {U'\u00B4', '\''},
    {U'\u00B8', ','},  {U'\u00B9', '1'},  {U'\u00B3', '3'},  {U'\u00A9', 'c'},  {U'\u00AE', 'r'},
    {U'\u20AC', 'E'},  {U'\u2122', 'T'},
    // Punctuation.
    {U'\u2010', '-'},  {U'\u2011', '-'},  {U'\u2012', '-'},  {U'\u2013', '-'},  {U'\u2014', '-'},
    {U'\u2015', '-'},  {U'\u2212', '-'},  {U'\u2018', '\''}, {U'\u2019', '\''}, {U'\u201A', '\''},
    {U'\u201B', '\''}, {U'\u2032', '\''}, {U'\u201C', '"'},  {U'\u201D', '"'},  {U'\u201E', '"'},
    {U'\u2033', '"'},  {U'\u2039', '<'},  {U'\u203A', '>'},  {U'\u2026', '.'},  {U'\u2000', ' '},
    {U'\u2001', ' '},  {U'\u2002', ' '},  {U'\u2003', ' '},  {U'\u2009', ' '},  {U'\u202F', ' '},
};

// The base letter of every letter of Latin-1 from U+00C0 and of Latin Extended-A; a letter the PC
// has itself is taken from its own glyph first.
constexpr std::string_view kLatin1Letters = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
// Entry i stands for U+0100 + i, so U+0142 (entry 0x42) becomes 'l'.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSs"
    "TtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// Letters are found by position, so one too many or too few would shift the rest; the sizes must
// match the blocks exactly, 64 and 128.
static_assert(kLatin1Letters.size() == 0x40 && kLatinExtendedA.size() == 0x80);

// Later steps overwrite earlier ones, so their order sets the priority: base letters, then
// lookalikes, then the PC's own glyphs. U+00D8 is first 'O', then 0xED from kNearest; U+00E9 is
// first 'e', then its own code 0x82. Entries nobody fills stay 0, which means no match.
constexpr std::array<uint8_t, kBmp> kFromUnicode = [] {
  std::array<uint8_t, kBmp> t{};
  for (size_t i = 0; i < kLatin1Letters.size(); ++i) t[0xC0 + i] = static_cast<uint8_t>(kLatin1Letters[i]);
  for (size_t i = 0; i < kLatinExtendedA.size(); ++i) t[0x100 + i] = static_cast<uint8_t>(kLatinExtendedA[i]);
  for (const Near& n : kNearest) t[n.from] = n.to;
  // The PC's own glyphs win; a space and the no-break space keep their own codes.
  for (size_t code = 1; code < 256; ++code) t[kUnicode[code]] = static_cast<uint8_t>(code);
  return t;
}();

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
};

}  // namespace

// The bound check keeps code points past U+FFFF, such as emoji, out of the table. ASCII control
// characters also give 0: U+000A has no entry, since code 0x0A is listed under its glyph U+25D9.
uint8_t unicode_to_cp437(char32_t cp) { return cp < kBmp ? kFromUnicode[cp] : 0; }

bool unicode_zero_width(char32_t cp) {
  // Quick way out for ASCII, Latin-1 and the rest below U+0300. It relies on the first range of
  // kZeroWidth being the lowest, so a lower range must be added at the front.
  if (cp < kZeroWidth[0].first) return false;
  for (const Range& r : kZeroWidth) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

}  // namespace quorin::platform
