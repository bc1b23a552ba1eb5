/*
 * Turns key codes into changes of a Chooser and supplies the texts that go with its items and
 * colours. chooser_key changes the state in place, and its result only tells the caller whether to
 * go on, save or leave; neither file nor screen is touched here. One item number selects both the
 * table entry and the colour byte, so the two must keep the same order.
 */
#include "huepaint/chooser.h"

#include <algorithm>

#include "screen/keys.h"

namespace quorin::huepaint {

namespace {

struct Item {
  const char* name;
  const char* use;
  bool background;
};

// Drawing takes the terminal background from colour 3 and the received text from colour 5, so
// moving an entry here would put its label on the wrong colour.
constexpr Item kItems[kItemCount] = {
    {"Window border", "the borders of windows and menus", false},
    {"Window background", "the background of windows and menus", true},
    {"Window text", "the text of windows and menus", false},
    {"Terminal background", "the background of the terminal", true},
    {"Echoed text", "what you type, shown by local echo", false},
    {"Received text", "the text received from the line", false},
    {"Screen border", "the overscan border; a terminal has none", false},
    {"Menu bar text", "the text of the menu bar and status line", false},
    {"Menu bar background", "the background of the menu bar and status line", true},
};

constexpr const char* kColourNames[kColourValues] = {
    "Black",    "Blue",       "Green",       "Cyan",       "Red",       "Magenta",       "Brown",  "Light Grey",
    "Dark Grey", "Light Blue", "Light Green", "Light Cyan", "Light Red", "Light Magenta", "Yellow", "White",
};

// A value read from a damaged file may be above 15; stepping starts from its low four bits.
void step(uint8_t& colour, int by) {
  // Adding 16 keeps the sum from going negative, where % would give a negative remainder: 0
  // stepped by -1 gives 15, and 15 stepped by 1 gives 32 % 16 = 0.
  colour = static_cast<uint8_t>(((colour & 0x0F) + by + kColourValues) % kColourValues);
}

}  // namespace

KeyResult chooser_key(Chooser& c, int16_t key) {
  switch (key) {
    case screen::kKeyUp:
      // Adding kItemCount - 1 goes back one without a negative remainder: item 0 becomes 8.
      c.item = (c.item + kItemCount - 1) % kItemCount;
      break;
    case screen::kKeyDown:
      c.item = (c.item + 1) % kItemCount;
      break;
    case screen::kKeyHome:
      c.item = 0;
      break;
    case screen::kKeyEnd:
      c.item = kItemCount - 1;
      break;
    case screen::kKeyRight:
    case '+':
    case ' ':
      step(c.colours[c.item], 1);
      break;
    case screen::kKeyLeft:
    case '-':
      step(c.colours[c.item], -1);
      break;
    case 'D':
    case 'd':
      // Replaces all the colours, not just the selected one; the selection stays where it was.
      std::copy(std::begin(core::kDefaultColors), std::end(core::kDefaultColors), c.colours.begin());
      break;
    case screen::kKeyEnter:
      return KeyResult::Save;
    case screen::kKeyEsc:
      return KeyResult::Leave;
    default:
      break;
  }
  return KeyResult::Stay;
}

// An item out of range gives an empty string rather than null, so the result can go straight into
// a format or a string.
const char* item_name(int item) { return item >= 0 && item < kItemCount ? kItems[item].name : ""; }
const char* item_use(int item) { return item >= 0 && item < kItemCount ? kItems[item].use : ""; }
bool item_is_background(int item) { return item >= 0 && item < kItemCount && kItems[item].background; }
const char* colour_name(uint8_t colour) { return kColourNames[colour & 0x0F]; }

}  // namespace quorin::huepaint
