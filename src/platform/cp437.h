// Code page 437, the PC's character set, as Unicode: every one of the 256 codes has a glyph,
// including the control codes (the PC's video memory shows them as ☺☻♥… rather than acting on them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::platform {

// The code point shown for `code`; 0x00 shows as a space, 0xFF as a no-break space.
char32_t cp437_to_unicode(uint8_t code);

// The same glyph as UTF-8 (one to three bytes), from a table built at compile time.
std::string_view cp437_to_utf8(uint8_t code);

void append_cp437_utf8(std::string& out, uint8_t code);

// A whole run of CP437 bytes as UTF-8.
std::string cp437_string_to_utf8(std::string_view bytes);

// The CP437 code whose glyph shows `cp` best: its own glyph where the PC has it, else the nearest
// (a heavy or rounded box line as the plain one, an accented letter as its base letter, a
// partial block as the nearest half); 0 when the PC has nothing like it.
uint8_t unicode_to_cp437(char32_t cp);

// A combining mark, joiner, variation selector or other code point that takes no cell of its own.
bool unicode_zero_width(char32_t cp);

}  // namespace quorin::platform
