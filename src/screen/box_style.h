// Border styles of the window layer: the attribute and the six code page 437 characters of a box.
// Opening a themed window writes the theme's border attribute into its style, so the styles are
// shared mutable records, one of each for the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin::screen {

struct BoxStyle {
  uint8_t attr;          // attribute of the border
  uint8_t horizontal;    // 0: no border at all
  uint8_t vertical;
  uint8_t top_left;
  uint8_t top_right;
  uint8_t bottom_right;
  uint8_t bottom_left;
};
static_assert(sizeof(BoxStyle) == 7);
static_assert(offsetof(BoxStyle, horizontal) == 1);
static_assert(offsetof(BoxStyle, bottom_left) == 6);

// The built-in values, for putting the shared styles back (tests, reset).
inline constexpr BoxStyle kBoxNone{0, 0, 0, 0, 0, 0, 0};
inline constexpr BoxStyle kBoxDouble{0x07, 0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};
inline constexpr BoxStyle kBoxSingle{0x07, 0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};
inline constexpr BoxStyle kBoxDoubleReverse{0x70, 0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};
inline constexpr BoxStyle kBoxKeyHelp{0x07, 0xCD, 0xB3, 0xD5, 0xB8, 0xBE, 0xD4};

// menu bar, status area, terminal window, message line
inline BoxStyle box_none = kBoxNone;
// pick lists, yes/no and entry boxes, settings values, opening frame
inline BoxStyle box_double = kBoxDouble;
// settings items, banner, notices, help pages, directory screens
inline BoxStyle box_single = kBoxSingle;
// filter prompt
inline BoxStyle box_double_reverse = kBoxDoubleReverse;
// key-help box
inline BoxStyle box_key_help = kBoxKeyHelp;

// Puts the five shared styles back to their built-in values.
void reset_box_styles();

inline bool box_has_border(const BoxStyle* box) { return box != nullptr && box->horizontal != 0; }

}  // namespace quorin::screen
