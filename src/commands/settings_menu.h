// The settings menu: the communications settings beside their values, stepped with SPACE, "+"
// and "-". Line settings that the driver can take at once go to it at once; the others take
// effect when the caller applies the settings after the menu.
#pragma once

#include <cstdint>
#include <functional>

#include "screen/window.h"

namespace quorin::commands {

// The twenty items in menu order; the directory screens pass the first nineteen (no KEY HELP).
inline constexpr int kSettingsItemCount = 20;
inline constexpr int kDirectorySettingsItemCount = 19;
// How many items show while `show_more` is off.
inline constexpr int kShortSettingsItemCount = 6;
extern const char* const kSettingsItems[kSettingsItemCount + 1];

// The Settings menu's number on the menu bar, which names its items' help topics ("4,1" ...).
inline constexpr int kSettingsMenuNumber = 4;

// Where the Settings pull-down sits, and its bar width (the bar itself is one column narrower).
inline constexpr int kSettingsMenuTop = 1;
inline constexpr int kSettingsMenuLeft = 30;
inline constexpr int kSettingsBarWidth = 13;

struct SettingsMenuState {
  screen::Window list_window;   // the Settings pull-down's item list
  screen::Window value_window;  // and its values
  // The window show_setting_value writes in: the values of the menu that is open.
  screen::Window* values = nullptr;
  // Items of the open menu: shown rows, and the count the caller passed (which tells the
  // directory screens, with the default port among the ports, from the Settings pull-down).
  int shown = 0;
  int item_count = 0;
};

SettingsMenuState& settings_menu_state();
void reset_settings_menu_state();

// Shows the settings `items` in `list` (single border, 16 columns) at (top, left) and their values
// in `values` (double border, 11 columns) to its right, both for `count` items when `show_more` is
// on, else six. With `editable` the bar starts on `selection` (1-based, cut to the items shown,
// kept up to date) and the keys edit the active settings, setting the changed flag; without it the
// first key leaves. Returns 13 for ENTER, -255 for ESC or Scroll Lock, Left or Right (-75, -77), or
// the key when not editable. Both windows are closed, restoring the screen, before it returns.
int settings_menu(screen::Window& list, screen::Window& values, const char* const* items, int bar_width,
                  int count, int& selection, bool editable, int top, int left);

// Clears `values` and writes the value of every shown item, one per row.
void show_settings_values(screen::Window& values);
// Writes `text` (up to its newline) at the value window's cursor, blanking the rest of that row
// only, and puts the cursor at the start of the next row.
void show_setting_value(const char* text);

// The Settings pull-down of the menu bar: the menu over the twenty items with the changed flag
// cleared first; afterwards, when something changed, the active settings become the defaults; on
// ENTER the save question (and -255); when something changed, the settings are applied and
// `sync_capture` runs. Returns the menu's KeyCode (-255 after ENTER).
int settings_pulldown(int& selection, const std::function<void()>& sync_capture);

}  // namespace quorin::commands
