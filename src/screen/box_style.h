// Border styles of the window layer: the attribute and the six code page 437 characters of a box.
// The styles are constants; a themed window keeps the theme's border attribute itself.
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
inline constexpr BoxStyle box_none{0, 0, 0, 0, 0, 0, 0};
inline constexpr BoxStyle box_double{0x07, 0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};
inline constexpr BoxStyle box_single{0x07, 0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};
inline constexpr BoxStyle box_double_reverse{0x70, 0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};
inline constexpr BoxStyle box_key_help{0x07, 0xCD, 0xB3, 0xD5, 0xB8, 0xBE, 0xD4};

inline bool box_has_border(const BoxStyle* box) { return box != nullptr && box->horizontal != 0; }

}  // namespace quorin::screen
