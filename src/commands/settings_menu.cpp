#include "commands/settings_menu.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "commands/help_viewer.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "core/settings_tables.h"
#include "driver/driver.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/pick_list.h"
#include "terminal/emulation.h"

namespace quorin::commands {

// The position in this list is the item's number, counted from 1, and also picks its row in
// kMenuItems. Moving an entry means moving that row too, and it shifts the item numbers used for
// help topics.
const char* const kSettingsItems[kSettingsItemCount + 1] = {
    "  BIT RATE\n",   "  LOCAL ECHO\n", "  PRINTER\n",   "  SAVE FILE\n",  "  COMM PORT\n",
    "  - more -\n",   "  EMULATION\n",  "  ENTER KEY\n", "  DISPLAY CR\n", "  AUTO WRAP\n",
    "  IN FILTER\n",  "  DIAL TYPE\n",  "  WORDLENGTH\n", "  PARITY\n",    "  STOP BITS\n",
    "  REDIAL\n",     "  DIAL WAIT\n",  "  WAIT CD\n",   "  BELL\n",       "  KEY HELP\n",
    nullptr};

namespace {

using screen::Window;

constexpr int kListWidth = 16;
constexpr int kValueWidth = 11;
constexpr uint8_t kHighlightMono = 0x70;
// Cut at its newline by show_setting_value, this leaves an empty text but still takes up a row, so
// the values below stay beside their items.
constexpr const char* kBlankValue = "\n";

// What a step of an item does besides storing the new index.
enum class Effect : uint8_t { None, BitRate, WordLength, Parity, Port, More, Emulation, DialWait, WaitCd, KeyHelp };

// The field is a pointer to a member, so one constant table serves whichever settings are active
// when a row is used.
struct MenuItem {
  platform::Le16 core::CommSettings::*field;  // null for KEY HELP, which belongs to the configuration record
  const core::ValueTable* values;
  Effect effect;
};

// One row per item of kSettingsItems, in the same order.
constexpr MenuItem kMenuItems[kSettingsItemCount] = {
    {&core::CommSettings::bit_rate, &core::kBitRateTexts, Effect::BitRate},
    {&core::CommSettings::local_echo, &core::kOffOnTexts, Effect::None},
    {&core::CommSettings::printer, &core::kOffOnTexts, Effect::None},
    {&core::CommSettings::save_file, &core::kOffOnTexts, Effect::None},
    {&core::CommSettings::comm_port, &core::kPortTexts, Effect::Port},
    {&core::CommSettings::show_more, &core::kNoYesTexts, Effect::More},
    {&core::CommSettings::emulation, &core::kEmulationTexts, Effect::Emulation},
    {&core::CommSettings::enter_key, &core::kLineEndTexts, Effect::None},
    {&core::CommSettings::display_cr, &core::kLineEndTexts, Effect::None},
    {&core::CommSettings::auto_wrap, &core::kOffOnTexts, Effect::None},
    {&core::CommSettings::in_filter, &core::kOffOnTexts, Effect::None},
    {&core::CommSettings::dial_type, &core::kDialTypeTexts, Effect::None},
    {&core::CommSettings::word_length, &core::kWordLengthTexts, Effect::WordLength},
    {&core::CommSettings::parity, &core::kParityTexts, Effect::Parity},
    {&core::CommSettings::stop_bits, &core::kStopBitTexts, Effect::None},
    {&core::CommSettings::redial, &core::kNoYesTexts, Effect::None},
    {&core::CommSettings::dial_wait, &core::kWaitTexts, Effect::DialWait},
    {&core::CommSettings::wait_cd, &core::kWaitTexts, Effect::WaitCd},
    {&core::CommSettings::bell, &core::kOffOnTexts, Effect::None},
    {nullptr, &core::kOffOnTexts, Effect::KeyHelp},
};

// Gives a reference into the live settings: writing to it changes the setting itself, so leaving
// the menu with Esc does not undo a step.
platform::Le16& setting_word(const MenuItem& item) {
  return item.field != nullptr ? core::active_settings().*item.field : core::config().key_help;
}

// How many values stepping goes through: the default port only in the directory screens.
int step_count(const MenuItem& item) {
  // Only the Settings menu passes the full item count, so a smaller count marks a directory
  // screen, where the default port may be chosen.
  if (item.effect == Effect::Port && settings_menu_state().item_count >= kSettingsItemCount)
    return core::kChoosablePortCount;
  return static_cast<int>(item.values->size());
}

// A value beyond its table (a damaged directory entry) shows as blank rather than read past it.
const char* value_text(const MenuItem& item) {
  const uint16_t index = setting_word(item);
  return index < item.values->size() ? (*item.values)[index] : kBlankValue;
}

int shown_items(int count) {
  // With more off the list is cut to the short length, but a caller's count that is smaller still
  // stands.
  return core::active_settings().show_more != 0 ? count : std::min(count, kShortSettingsItemCount);
}


void open_windows(Window& list, Window& values, const char* const* items, int top, int left) {
  // Two rows more than the items leave room for the frame: 20 items make windows of 22 rows. The
  // shown count must be up to date before this call.
  const int rows = settings_menu_state().shown + 2;
  screen::window_define_size(list, top, left, rows, kListWidth, &screen::box_single);
  screen::window_open_saved(list);
  list.list_state->first_item = 0;
  list.list_state->offset = 0;
  screen::window_list(items, list);
  // The value window starts in the column right after the list's 16, so the two frames stand side
  // by side.
  screen::window_define_size(values, top, left + kListWidth, rows, kValueWidth, &screen::box_double);
  screen::window_open_saved(values);
  show_settings_values(values);
  screen::hide_cursor();
  core::draw_status_line();
}

void close_windows(Window& list, Window& values) {
  // Windows are taken down in the reverse order of opening, as each puts back the screen it saved.
  screen::window_close_restored(values);
  screen::window_close_restored(list);
}

void highlight_bar(Window& list, Window& bar, int selection) {
  // Selections count from 1 and window rows from 0, so item 1 lies on row 0.
  list.cursor_row = static_cast<int16_t>(selection - 1);
  screen::window_move(list.top + selection - 1, list.left, bar);
  screen::window_recolour(kHighlightMono, 0, screen::kAreaWindow, bar);
}

void send_to_driver(Effect effect, uint16_t value) {
  driver::Driver* d = core::program_state().driver;
  // Without a driver the step is only stored.
  if (d == nullptr) return;
  const auto index = static_cast<uint8_t>(value);
  if (effect == Effect::BitRate) d->set_bit_rate(index);
  if (effect == Effect::WordLength) d->set_word_length(index);
  if (effect == Effect::Parity) d->set_parity(index);
}

}  // namespace

SettingsMenuState& settings_menu_state() {
  static SettingsMenuState state;
  return state;
}

void reset_settings_menu_state() { settings_menu_state() = SettingsMenuState{}; }

void show_setting_value(const char* text) {
  Window* values = settings_menu_state().values;
  // The pointer is set only while the menu's value window is in use, so a call at another time
  // draws nothing.
  if (values == nullptr) return;
  // The value texts end in a newline; written with it, the empty rest would blank the next row.
  const std::string_view value(text);
  const std::string row(value.substr(0, value.find('\n')));
  screen::window_puts(row.c_str(), *values);
  // The newline was cut off, so the cursor is moved by hand; "9600\n" is written as "9600" and the
  // next value starts one row down.
  values->cursor_row = static_cast<int16_t>(values->cursor_row + 1);
  values->cursor_col = 0;
}

void show_settings_values(Window& values) {
  SettingsMenuState& m = settings_menu_state();
  // Registered before the loop, because show_setting_value finds its window through the state and
  // not through a parameter.
  m.values = &values;
  screen::window_clear(values);
  for (int i = 0; i < m.shown; ++i) show_setting_value(value_text(kMenuItems[i]));
}

int settings_menu(Window& list, Window& values, const char* const* items, int bar_width, int count,
                  int& selection, bool editable, int top, int left) {
  SettingsMenuState& m = settings_menu_state();
  m.item_count = std::clamp(count, 1, kSettingsItemCount);
  m.shown = shown_items(m.item_count);
  selection = std::clamp(selection, 1, m.shown);
  open_windows(list, values, items, top, left);

  Window& bar = screen::dialog_state().highlight_bar;
  screen::window_define_size(bar, 0, 0, 1, std::max(bar_width - 1, 1), &screen::box_none);
  // "?" shows the Settings menu's topic of the item, in the directory screens too: the items are
  // the same.
  const screen::ItemHelp item_help = [](int item) { context_help(kSettingsMenuNumber, item); };
  if (editable) highlight_bar(list, bar, selection);

  int result = 0;
  for (;;) {
    const int16_t key = screen::get_key();
    if (key == screen::kKeyEnter || !editable) {
      result = key;
      break;
    }
    if (key == screen::kKeyEsc) {
      result = screen::kKeyScrollLock;
      break;
    }
    if (key == screen::kKeyLeft || key == screen::kKeyRight || key == screen::kKeyScrollLock) {
      result = key;
      break;
    }
    if (key == ' ' || key == '+' || key == '-') {
      const MenuItem& item = kMenuItems[selection - 1];
      platform::Le16& word = setting_word(item);
      const int steps = step_count(item);
      // A value past the choices (the default port outside the directory screens) steps to the
      // first one forward and the last one back.
      int index = std::min<int>(word, steps);
      screen::cycle_index(key, index, steps);
      word = static_cast<uint16_t>(index);
      core::settings_state().changed = true;
      values.cursor_row = static_cast<int16_t>(selection - 1);
      values.cursor_col = 0;
      show_setting_value(value_text(item));
      switch (item.effect) {
        case Effect::BitRate:
        case Effect::WordLength:
        case Effect::Parity:
          send_to_driver(item.effect, word);
          break;
        case Effect::More:
          close_windows(list, values);
          m.shown = shown_items(m.item_count);
          selection = std::min(selection, m.shown);
          open_windows(list, values, items, top, left);
          highlight_bar(list, bar, selection);
          break;
        case Effect::Emulation:
          terminal::reset_scroll_region();
          break;
        case Effect::DialWait:
          core::active_settings().dial_wait_seconds = core::wait_seconds(word);
          break;
        case Effect::WaitCd:
          core::active_settings().wait_cd_seconds = core::wait_seconds(word);
          break;
        case Effect::KeyHelp:
          // The box follows the setting: taken down, and put up again only when it is on.
          screen::close_key_help();
          screen::open_key_help();
          break;
        case Effect::None:
        case Effect::Port:
          break;
      }
      core::draw_status_line();
      continue;
    }
    if (key == screen::kKeyUp || key == screen::kKeyDown || key == screen::kKeyHome || key == screen::kKeyEnd ||
        key == '?') {
      selection = screen::pick_list_key(key, selection, m.shown, item_help, bar, screen::highlight_attr());
      highlight_bar(list, bar, selection);
    }
  }

  close_windows(list, values);
  m.values = nullptr;
  return result;
}

int settings_pulldown(int& selection, const std::function<void()>& sync_capture) {
  core::SettingsState& s = core::settings_state();
  SettingsMenuState& m = settings_menu_state();
  // Cleared first, so that the flag tells only of steps made during this visit.
  s.changed = false;
  int result = settings_menu(m.list_window, m.value_window, kSettingsItems, kSettingsBarWidth, kSettingsItemCount,
                             selection, true, kSettingsMenuTop, kSettingsMenuLeft);
  // Must precede the save question below, so that the configuration already holds the new values
  // when it is saved.
  if (s.changed) s.config.default_settings = s.active;
  if (result == screen::kKeyEnter) {
    core::save_config_query();
    // Enter has done its work here and is passed on as a plain close.
    result = screen::kKeyScrollLock;
  }
  if (s.changed) {
    // Settings without an effect of their own in the menu, such as the port, are applied here,
    // after the windows are gone. The capture callback follows, so it sees the settings already
    // applied; it may be empty.
    core::apply_settings();
    if (sync_capture) sync_capture();
  }
  return result;
}

}  // namespace quorin::commands
