// The colour chooser's state and keys: which of the nine colours is selected and what each key
// does to it. Kept apart from the screen so the keys can be tested alone.
#pragma once

#include <cstdint>

#include "huepaint/colour_file.h"

namespace quorin::huepaint {

inline constexpr int kItemCount = static_cast<int>(core::kColorCount);
inline constexpr uint8_t kColourValues = 16;  // IBM text-mode colours 0..15

struct Chooser {
  Colours colours{};
  int item = 0;  // 0..8, the colour being changed
};

enum class KeyResult : uint8_t { Stay, Save, Leave };

// Up/Down (and Home/End) choose the item, cyclic; Right, "+" or SPACE step its colour forward,
// Left or "-" back, wrapping between 15 and 0; D puts back the nine built-in colours; ENTER asks
// to save, ESC to leave. Other keys do nothing.
KeyResult chooser_key(Chooser& chooser, int16_t key);

// What the screen shows for an item.
const char* item_name(int item);   // "Window border"
const char* item_use(int item);    // where QUORIN uses it
bool item_is_background(int item);  // a background: 8..15 also turn on blinking
const char* colour_name(uint8_t colour);  // "Light Grey"; the low four bits are used

}  // namespace quorin::huepaint
