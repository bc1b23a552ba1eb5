/*
 * Shows the 20 directory entries in a window and runs two key loops over them, one that picks an
 * entry for a call and one that edits entries. Both loops work on the shared directory_state() and
 * start from its 1-based selection, while the helpers take a 0-based index. The settings menu can
 * only work on the active settings, so an entry's settings are copied into them, and the user's
 * own are set aside first and put back at the end. Changes to entries stay in memory until ENTER
 * in the editor saves them, but a logon sequence is written as soon as its box ends.
 */
#include "directory/directory_screen.h"

#include <algorithm>
#include <cstdio>

#include "commands/settings_menu.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/own_settings.h"
#include "directory/directory_file.h"
#include "directory/logon_editor.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"

namespace quorin::directory {

namespace {

using screen::Window;

constexpr int kWindowTop = 1;
constexpr int kWindowBottom = 24;
constexpr int kWindowLeft = 8;
constexpr int kWindowRight = 69;
constexpr int kFirstEntryRow = 2;  // below the key line and the heading
constexpr int kNameBarWidth = 20;
// Wide enough for a whole entry line: kEntryFormat prints 20 + 1 + 36 = 57 characters.
constexpr int kLineBarWidth = 58;
constexpr int kEntries = static_cast<int>(kEntryCount);

constexpr int kSettingsTop = 1;
constexpr int kSettingsBottom = 24;
constexpr int kSettingsLeft = 27;
constexpr int kSettingsRight = 58;
constexpr int kSettingsMenuRow = 3;
constexpr int kSettingsMenuColumn = 30;

constexpr int kActionsRow = 1;
constexpr int kActionsColumn = 45;
constexpr int kActionsBarWidth = 19;

constexpr int kNameBoxTop = 10;
constexpr int kNameBoxBottom = 13;
constexpr int kNameBoxLeft = 20;
constexpr int kNameBoxRight = 50;
constexpr int kNumberBoxRight = 60;
// One less than each field's size, so the closing NUL always has room: 20 of 21 bytes here, 36 of
// 37 for the number.
constexpr int kNameMaximum = static_cast<int>(kNameSize) - 1;
constexpr int kNumberMaximum = static_cast<int>(kNumberSize) - 1;

constexpr uint8_t kHighlight = 0x70;
constexpr uint8_t kNormalTheme = 0x07;

constexpr const char* kPickerKeys = "     SPACE shows settings and logon, ENTER to select.\n";
constexpr const char* kEditorKeys = "       Use SPACE to change, ENTER to save/finish.    \n";
constexpr const char* kHeading = "Name                 Telephone number             \n";
constexpr const char* kEntryFormat = "%-20s %-36s\n";
constexpr const char* kSettingsTitle = " Communications Settings\n";
constexpr const char* kEditName = "Edit name:\n";
constexpr const char* kEditNumber = "Edit number:\n";
constexpr const char* kPhotoQuestion = "\nDo you wish to use\nPhoto Logon?";

// The values are the 1-based rows of kActions, because the menu's result goes straight to
// run_action. Their order is also the order in which a free entry is filled in.
enum Action { kEditNameAction = 1, kEditNumberAction, kSettingsAction, kPhotoAction, kLogonAction, kBackspaceAction };
// A free entry runs through the first five; what Backspace sends is a used entry's sixth action.
constexpr int kActionCount = 5;
constexpr int kUsedEntryActionCount = 6;
constexpr const char* const kActions[kUsedEntryActionCount + 1] = {
    "  Edit Name\n",    "  Edit Number\n",  "  Change Settings\n",
    "  Set Photo Logon\n", "  Change Logon\n", "  Backspace Sends\n", nullptr};

constexpr int kBackspaceRow = 8;
constexpr int kBackspaceChoiceCount = 3;
constexpr const char* const kBackspaceChoices[kBackspaceChoiceCount + 1] = {
    "  As Configured\n", "  BS  (Ctrl-H)\n", "  DEL (0x7F)\n", nullptr};

// On a colour screen highlighting swaps the colours of the cells, so a bar is highlighted once
// and un-highlighted (by pick_list_key) before it moves.
void highlight_bar(const Window& w, Window& bar, int selection) {
  // Selection 1 falls on w.top + 2 and selection 20 on w.top + 21.
  screen::window_move(w.top + kFirstEntryRow + selection - 1, w.left, bar);
  screen::window_recolour(kHighlight, 0, screen::kAreaWindow, bar);
}

void open_directory_window(Window& w, const char* keys, uint8_t attr) {
  screen::window_define(w, kWindowTop, kWindowBottom, kWindowLeft, kWindowRight, &screen::box_single);
  w.attr = attr;
  screen::window_open_saved(w);
  screen::window_puts(keys, w);
  list_entries(w);
  screen::hide_cursor();
}

// Clearing the window also wipes the bar, so the caller has to highlight it again.
void redraw(Window& w, const char* keys) {
  screen::window_clear(w);
  screen::window_puts(keys, w);
  list_entries(w);
  screen::hide_cursor();
}

void open_settings_window(Window& w) {
  screen::window_define(w, kSettingsTop, kSettingsBottom, kSettingsLeft, kSettingsRight, &screen::box_single);
  screen::window_open_saved(w);
  screen::window_puts(kSettingsTitle, w);
}

// The directory screens offer the default port and leave out KEY HELP.
int directory_settings_menu(bool editable) {
  Window list, values;
  int selection = 1;
  return commands::settings_menu(list, values, commands::kSettingsItems, commands::kSettingsBarWidth,
                              commands::kDirectorySettingsItemCount, selection, editable, kSettingsMenuRow,
                              kSettingsMenuColumn);
}

// SPACE in the picker: the entry's settings, then (unless left with ESC) its logon box. The
// active settings are put back afterwards.
void show_entry(int index) {
  Window w;
  open_settings_window(w);
  // load_entry_settings overwrites the active settings, so they are stored first. The load at the
  // end runs whether or not the logon box was shown.
  core::store_spare_settings();
  load_entry_settings(index);
  const int key = directory_settings_menu(false);
  if (key != screen::kKeyEsc && key != screen::kKeyScrollLock) {
    Window box;
    // The box is open even when no sequence is listed, so the result is not needed: any key closes
    // it.
    show_logon(box, index);
    screen::get_key();
    screen::window_close_restored(box);
  }
  core::load_spare_settings();
  screen::window_close_restored(w);
}

// Edits `field` in place, so it must hold `maximum` characters and a NUL.
void edit_text(const char* prompt, char* field, int maximum, int right) {
  Window box;
  screen::window_define(box, kNameBoxTop, kNameBoxBottom, kNameBoxLeft, right, &screen::box_double);
  screen::edit_with_prompt(prompt, field, maximum, box);
}

// Edits by way of the active settings and does not restore them; edit_directory does that when it
// ends.
void change_settings(int index, bool new_entry) {
  Window w;
  open_settings_window(w);
  if (new_entry) {
    // A free entry has no settings worth showing, so it starts from the defaults with port 4,
    // "DEFLT.".
    core::load_default_settings();
    core::active_settings().comm_port = kDefaultPort;
  } else {
    load_entry_settings(index);
  }
  directory_settings_menu(true);
  // Runs whatever key ended the menu: what the active settings hold by then becomes the entry's.
  store_entry_settings(index);
  screen::window_close_restored(w);
}

// The entry's choice, or none for what QUORIN.INI or the emulation says; kept until ENTER saves.
void change_backspace(int index) {
  const std::optional<terminal::BackspaceCode> now = entry_backspace(index);
  // The list opens on the present choice: row 1 for none, 2 for BS, 3 for DEL.
  int selection = !now ? 1 : *now == terminal::BackspaceCode::Bs ? 2 : 3;
  Window list;
  const int choice = screen::pick_list(list, kBackspaceChoices, kBackspaceRow, kActionsColumn, kActionsBarWidth,
                                       kBackspaceChoiceCount, selection, {}, false);
  // A result outside 1 to 3 matches none of these tests and leaves the choice as it was.
  if (choice == 1) set_entry_backspace(index, std::nullopt);
  if (choice == 2) set_entry_backspace(index, terminal::BackspaceCode::Bs);
  if (choice == 3) set_entry_backspace(index, terminal::BackspaceCode::Del);
}

void change_logon(int index) {
  Window box;
  // The logon buffer is shared by all entries. With nothing listed it is emptied, so that
  // edit_logon does not write leftover rows to this entry's record.
  if (show_logon(box, index) == 0) clear_logon();
  edit_logon(box, index);
  screen::window_close_restored(box);
}

// `new_entry`: the entry was free when its editing began.
void run_action(int action, int index, bool new_entry) {
  DirectoryEntry& e = directory_state().entries[index];
  switch (action) {
    case kEditNameAction:
      edit_text(kEditName, e.name, kNameMaximum, kNameBoxRight);
      // The picker puts the name on the command line as one word, so "NEW YORK" is kept as
      // "NEWYORK". A name of spaces only becomes empty, which marks the entry free.
      strip_spaces(e.name);
      break;
    case kEditNumberAction:
      edit_text(kEditNumber, e.number, kNumberMaximum, kNumberBoxRight);
      break;
    case kSettingsAction:
      change_settings(index, new_entry);
      break;
    case kPhotoAction:
      // ask gives -1 for yes; any other answer turns photo logon off.
      e.photo_logon = screen::ask(kPhotoQuestion) == -1 ? kPhotoLogonOn : 0;
      break;
    case kLogonAction:
      change_logon(index);
      break;
    case kBackspaceAction:
      change_backspace(index);
      break;
    default:
      break;
  }
}

// A used entry gets the action the user picks; a free one runs through them all, up to photo
// logon when that is chosen (the call then records the logon).
void edit_entry(Window& w, int index) {
  DirectoryEntry& e = directory_state().entries[index];
  if (e.name[0] != '\0') {
    Window list;
    int selection = 1;
    const int action = screen::pick_list(list, kActions, kActionsRow, kActionsColumn, kActionsBarWidth,
                                         kUsedEntryActionCount, selection, {}, false);
    if (action >= 1 && action <= kUsedEntryActionCount) run_action(action, index, false);
    return;
  }
  // Whether the entry was free is decided once, above, so new_entry stays true after the first
  // step has given it a name.
  for (int action = kEditNameAction; action <= kActionCount; ++action) {
    // Shows the name or number just typed in the list before the next step opens its box.
    if (action != kEditNameAction) redraw(w, kEditorKeys);
    run_action(action, index, true);
    if (action == kPhotoAction && e.photo_logon != 0) break;
  }
}

// Keeps selection - 1 a valid index, 0 to 19, whatever the shared value holds.
int start_selection() { return std::clamp(directory_state().selection, 1, kEntries); }

}  // namespace

uint8_t title_attr() { return screen::monochrome_display() ? screen::highlight_attr() : screen::menu_bar_attr(); }

void list_entries(Window& w) {
  const uint8_t own = w.attr;
  w.attr = screen::menu_bar_attr();
  screen::window_puts(kHeading, w);
  w.attr = screen::highlight_attr();
  for (const DirectoryEntry& e : directory_state().entries) {
    // 21 + 37 + 8 = 66 bytes, while the longest line needs 57 characters, a newline and a NUL, 59
    // in all.
    char line[kNameSize + kNumberSize + 8];
    std::snprintf(line, sizeof line, kEntryFormat, e.name, e.number);
    screen::window_puts(line, w);
  }
  w.attr = own;
}

int pick_directory_entry() {
  DirectoryState& s = directory_state();
  Window w, bar;
  open_directory_window(w, kPickerKeys, title_attr());
  screen::window_define_size(bar, 0, 0, 1, kNameBarWidth, &screen::box_none);

  int selection = start_selection();
  // The result for every way out but ENTER, so ESC gives the Scroll Lock value too.
  int result = screen::kKeyScrollLock;
  bool highlighted = false;
  for (;;) {
    if (!highlighted) highlight_bar(w, bar, selection);
    highlighted = true;
    screen::hide_cursor();
    const int16_t key = screen::get_key();
    if (key == screen::kKeyEnter) {
      // Only ENTER stores the selection; leaving the picker otherwise keeps the earlier one.
      s.selection = selection;
      core::append_command(s.entries[selection - 1].name);
      result = screen::kKeyEnter;
      break;
    }
    if (key == screen::kKeyEsc || key == screen::kKeyScrollLock) break;
    if (key == ' ') {
      // The closed windows give back the screen beneath, bar included, so `highlighted` stays
      // true; recolouring now would swap the bar's colours back.
      show_entry(selection - 1);
      continue;
    }
    const int next = screen::pick_list_key(key, selection, kEntries, {}, bar, screen::highlight_attr());
    if (next > 0) selection = next;
    // pick_list_key has taken the highlight off even when the selection did not change, so the bar
    // is drawn again either way.
    highlighted = false;
  }
  screen::window_close_restored(w);
  return result;
}

void edit_directory() {
  DirectoryState& s = directory_state();
  core::store_spare_settings();
  Window w, bar;
  open_directory_window(w, kEditorKeys, kNormalTheme);
  screen::window_define_size(bar, 0, 0, 1, kLineBarWidth, &screen::box_none);

  int selection = start_selection();
  // Declared outside the loop because the key that ended it decides below whether to save.
  int16_t key = screen::kKeyNone;
  bool highlighted = false;
  for (;;) {
    if (!highlighted) highlight_bar(w, bar, selection);
    highlighted = true;
    screen::hide_cursor();
    key = screen::get_key();
    if (key == screen::kKeyEnter || key == screen::kKeyEsc || key == screen::kKeyScrollLock) break;
    if (key == ' ') {
      s.selection = selection;
      edit_entry(w, selection - 1);
      // Unlike the picker, the editor redraws its list after SPACE, as the entry's text may have
      // changed, and the bar goes with it.
      highlighted = false;
      redraw(w, kEditorKeys);
      continue;
    }
    const int next = screen::pick_list_key(key, selection, kEntries, {}, bar, screen::highlight_attr());
    if (next > 0) selection = next;
    highlighted = false;
  }
  screen::window_close_restored(w);
  // Backspace choices live in the settings record, not in the .DIR, so they need a save of their
  // own. It is made only after ENTER and a successful .DIR save.
  if (key == screen::kKeyEnter && save_directory() != 0) core::save_own_settings();
  core::load_spare_settings();
}

// Works in place because `out` never gets ahead of `in`: "A B C" becomes "ABC". A null pointer is
// ignored.
void strip_spaces(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in)
    if (*in != ' ') *out++ = *in;
  *out = '\0';
}

}  // namespace quorin::directory
