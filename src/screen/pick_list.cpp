/*
 * Runs a menu: pick_list draws the framed items, lays a one-row bar window over the selected one
 * and loops on get_key until a key chooses or leaves. Other keys go through pick_list_key, whose
 * single result is an item to move to when above 0 and the reason to leave otherwise. The caller's
 * `selection` follows each move, so it keeps the last position even after ESC.
 */
#include "screen/pick_list.h"

#include "core/config_record.h"
#include "screen/dialogs.h"
#include "screen/keys.h"

namespace quorin::screen {

namespace {

constexpr uint8_t kHighlightMono = 0x70;
constexpr uint8_t kRecolourTo = 0x07;

void highlight(Window& bar) { window_recolour(kHighlightMono, 0, kAreaWindow, bar); }

}  // namespace

uint8_t highlight_attr() {
  const uint8_t* c = core::config().colors;
  return make_attr(c[2], c[1]);
}

int pick_list(Window& w, const char* const* items, int top, int left, int bar_width, int count,
              int& selection, const ItemHelp& help, bool page_keys) {
  // Border and margins take 4 columns, so a bar_width of 20 gives a frame of 23 and 19 columns of
  // text, the width of the bar below.
  window_define_size(w, top, left, count + 2, bar_width + 3, &box_double);
  window_open_saved(w);
  // window_define gives windows one shared list state, so the position an earlier list left there
  // is cleared before drawing.
  w.list_state->first_item = 0;
  w.list_state->offset = 0;
  window_list(items, w);
  hide_cursor();

  Window& bar = dialog_state().highlight_bar;
  window_define_size(bar, 0, 0, 1, bar_width - 1, &box_none);
  int s = selection;
  auto place_bar = [&] {
    w.cursor_row = static_cast<int16_t>(s - 1);
    // Opening has moved w.top and w.left to the first text cell, so item 1 lies on w.top itself.
    window_move(w.top + s - 1, w.left, bar);
    highlight(bar);
  };
  place_bar();

  for (;;) {
    const int16_t key = get_key();
    if (key == kKeyEnter || key == ' ') {
      window_close_restored(w);
      return s;
    }
    if (!page_keys && (key == kKeyPgUp || key == kKeyPgDn)) continue;
    const int result = pick_list_key(key, s, count, help, bar, highlight_attr());
    if (result <= 0) {
      window_close_restored(w);
      return result;
    }
    s = result;
    selection = result;
    place_bar();
  }
}

// The highlight goes before the key is looked at, so a caller that stays in the list must
// highlight the bar again, even when the selection is unchanged.
int pick_list_key(int16_t key, int selection, int count, const ItemHelp& help, Window& bar, uint8_t attr) {
  window_recolour(kRecolourTo, attr, kAreaWindow, bar);
  switch (key) {
    case kKeyDown:
      return selection >= count ? 1 : selection + 1;
    case kKeyUp:
      return selection <= 1 ? count : selection - 1;
    case kKeyEnd:
      return count;
    case kKeyHome:
      return 1;
    case kKeyScrollLock:
    case kKeyRight:
    case kKeyLeft:
    case kKeyPgDn:
    case kKeyPgUp:
      // These codes are negative, so they cannot be mistaken for an item.
      return key;
    case '?':
      if (help) help(selection);
      return selection;
    case kKeyEsc:
      return kKeyScrollLock;
    default:
      return selection;
  }
}

void cycle_index(int16_t key, int& index, int count) {
  if (count <= 0) return;
  if (key == '-')
    index = index <= 0 ? count - 1 : index - 1;
  else
    index = index + 1 >= count ? 0 : index + 1;
}

}  // namespace quorin::screen
