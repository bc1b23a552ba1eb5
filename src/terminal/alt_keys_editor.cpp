/*
 * Shows the ALT-key strings as a list with a bar on the selected row and lets the user change them
 * in place. One loop in edit_alt_keys reads the keys: SPACE opens the prompt box, the movement
 * keys go to the shared pick-list code, and ENTER, ESC or Scroll Lock leave the loop. Edits are
 * made directly in core::config(), and the list is redrawn from there, so no separate copy exists
 * to go back to.
 */
#include "terminal/alt_keys_editor.h"

#include <cstdio>

#include "core/config_file.h"
#include "core/config_record.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"

namespace quorin::terminal {

namespace {

using screen::Window;

constexpr int kListTop = 1;
constexpr int kListLeft = 8;
constexpr int kListHeight = 15;
constexpr int kListWidth = 59;
constexpr int kBarWidth = 51;
constexpr int kBoxTop = 16;
constexpr int kBoxBottom = 19;
constexpr int kBoxLeft = 15;
constexpr int kBoxRight = 52;
constexpr int kHeaderLines = 3;  // the first key's row in the list
constexpr int kKeyCount = static_cast<int>(core::kAltKeyCount);
// One byte of each stored string is kept for the terminating NUL.
constexpr int kStringMaximum = static_cast<int>(core::kAltKeySize) - 1;
constexpr uint8_t kHighlight = 0x70;

// One string for each row: their number must stay equal to kHeaderLines, which places the bar.
constexpr const char* kHeader[] = {
    "       Use SPACE to change, ENTER to save/finish.    \n",
    "ALT KEY          Key String\n",
    "\n",
};

// ALT-1 .. ALT-9 are keys 1 to 9 of selections 1 to 9, ALT-0 the tenth.
int key_number(int selection) { return selection % kKeyCount; }

// Row i shows slot i - 1, so the tenth slot comes last and is labelled Alt-0 (10 % 10 = 0).
void list(Window& w) {
  screen::window_clear(w);
  for (const char* line : kHeader) screen::window_puts(line, w);
  for (int i = 1; i <= kKeyCount; ++i) {
    char line[64];
    std::snprintf(line, sizeof(line), "  Alt-%1d          %-32s\n", key_number(i), core::config().alt_keys[i - 1]);
    screen::window_puts(line, w);
  }
}

bool moves_selection(int16_t key) {
  return key == screen::kKeyUp || key == screen::kKeyDown || key == screen::kKeyHome || key == screen::kKeyEnd;
}

}  // namespace

void edit_alt_keys() {
  Window w, bar, box;
  screen::window_define_size(w, kListTop, kListLeft, kListHeight, kListWidth, &screen::box_single);
  screen::window_open_saved(w);
  screen::window_define_size(bar, 0, 0, 1, kBarWidth, &screen::box_none);
  screen::window_define(box, kBoxTop, kBoxBottom, kBoxLeft, kBoxRight, &screen::box_double);
  list(w);

  int selection = 1;
  int16_t key = screen::kKeyNone;
  // On a colour screen highlighting swaps the colours, so a bar is highlighted only once.
  bool highlight = true;
  for (;;) {
    if (highlight) {
      // Selection 1 gives w.top + 3 + 1 - 1, the row just below the header.
      screen::window_move(w.top + kHeaderLines + selection - 1, w.left, bar);
      screen::window_recolour(kHighlight, 0, screen::kAreaWindow, bar);
      highlight = false;
    }
    screen::hide_cursor();
    key = screen::get_key();
    if (key == screen::kKeyEsc || key == screen::kKeyScrollLock || key == screen::kKeyEnter) break;
    if (key == ' ') {
      char prompt[32];
      std::snprintf(prompt, sizeof(prompt), "Alternate Key # %d:\n", key_number(selection));
      screen::edit_with_prompt(prompt, core::config().alt_keys[selection - 1], kStringMaximum, box);
      // Clearing and rewriting the list takes the bar's colours away as well, so the bar must be
      // highlighted again.
      list(w);
      highlight = true;
    } else if (moves_selection(key)) {
      selection = screen::pick_list_key(key, selection, kKeyCount, {}, bar, w.attr);
      highlight = true;
    }
  }
  if (key == screen::kKeyEnter) core::save_config_query();
  screen::window_close_restored(w);
}

}  // namespace quorin::terminal
