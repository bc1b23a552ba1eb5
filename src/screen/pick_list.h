// Pick lists: the pull-down menus. A framed list with a reverse-video bar that the arrow keys
// move; ENTER or SPACE choose, the navigation keys that leave the menu are handed back.
#pragma once

#include <cstdint>
#include <functional>

#include "screen/window.h"

namespace quorin::screen {

// The help page of item `selection` (1-based) of the list it is given to, shown on "?"; empty
// when the list has no help.
using ItemHelp = std::function<void(int selection)>;

// Shows `count` items in `w` at (top, left), `bar_width` + 3 columns wide, with the bar on
// `selection` (1-based). Returns the chosen item (also left in `selection`), or a KeyCode of 0
// or less: -255 for ESC or Scroll Lock, or Left, Right, PgUp, PgDn. PgUp and PgDn are ignored
// unless `page_keys` is set; "?" shows the item's `help`.
int pick_list(Window& w, const char* const* items, int top, int left, int bar_width, int count,
              int& selection, const ItemHelp& help, bool page_keys);

// One navigation step: un-highlights `bar` with `attr`, then gives the new selection, or the key
// that leaves the list.
int pick_list_key(int16_t key, int selection, int count, const ItemHelp& help, Window& bar, uint8_t attr);

// "-" steps `index` (0 .. count - 1) back, any other key forward, both wrapping round.
void cycle_index(int16_t key, int& index, int count);

// The attribute of an un-highlighted bar: colour 2 on colour 1.
uint8_t highlight_attr();

}  // namespace quorin::screen
