/*
 * Shows the logon sequence of one directory entry in a box and lets the user change it cell by
 * cell. Both halves share the single logon buffer in directory_state(): show_logon opens the box
 * and, for an entry with a sequence, reads its record into the buffer; edit_logon then works on
 * that box and buffer, so it has to come second. Edits stay in the buffer until the key loop ends;
 * then the record is written and the entry's has_logon is set to match.
 */
#include "directory/logon_editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/hooks.h"
#include "directory/directory_file.h"
#include "directory/directory_screen.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"

namespace quorin::directory {

namespace {

using screen::Window;

constexpr int kBoxTop = 4;
constexpr int kBoxBottom = 17;
constexpr int kBoxLeft = 35;
constexpr int kBoxRight = 75;
constexpr int kFirstRow = 2;  // the text row of logon row 0, below the title and the heading

constexpr int kRemoteColumn = 0;
constexpr int kRemoteWidth = static_cast<int>(kRemoteSize) - 1;
constexpr int kLocalColumn = 12;
constexpr int kLocalWidth = static_cast<int>(kLocalSize) - 1;
constexpr int kLastRow = static_cast<int>(kLogonRows) - 1;

constexpr int kCellBoxTop = 15;
constexpr int kCellBoxBottom = 18;
constexpr int kCellBoxLeft = 10;
constexpr int kCellBoxRight = 40;

constexpr uint32_t kToneHz = 500;
constexpr uint32_t kRefusedDuration = 500;
constexpr uint32_t kWrongKeyDuration = 100;
constexpr uint8_t kHighlight = 0x70;
constexpr uint8_t kRecolourTo = 0x07;

constexpr const char* kTitle = "          Logon Sequence\n";
constexpr const char* kHeading = "Remote      Local\n";
// The 12 has to equal kLocalColumn, or the highlight bar would miss the responses. The padding
// also blanks what a longer text left on the row.
constexpr const char* kRowFormat = "%-12s%-25s";
constexpr const char* kEditRemote = "Edit remote message\n";
constexpr const char* kEditLocal = "Edit local response\n";
constexpr const char* kCantRead = "\nERROR: Can't read:\n";
constexpr const char* kCantWrite = "\nERROR: Can't write:\n";
constexpr const char* kLogonFile = "Autologon File: ";

bool valid_index(int index) { return index >= 0 && static_cast<size_t>(index) < kEntryCount; }

// The logon file's message names the file only: its records hold passwords.
void report(const char* what) {
  const std::string text = what + (kLogonFile + directory_path(directory_state().name, "LGN")) + "\n";
  core::ask(text.c_str());
}

bool row_empty(const LogonRecord& r, int row) {
  return r.remote_message[row][0] == '\0' && r.local_response[row][0] == '\0';
}

void write_row(Window& w, int row) {
  const LogonRecord& r = directory_state().logon;
  char line[kRemoteSize + kLocalSize + 16];
  std::snprintf(line, sizeof line, kRowFormat, r.remote_message[row], r.local_response[row]);
  screen::window_set_cursor(kFirstRow + row, 0, w);
  screen::window_puts(line, w);
}

void write_rows(Window& w, int from) {
  for (int row = from; row <= kLastRow; ++row) write_row(w, row);
}

void clear_row(LogonRecord& r, int row) {
  std::memset(r.remote_message[row], 0, kRemoteSize);
  std::memset(r.local_response[row], 0, kLocalSize);
}

void copy_row(LogonRecord& r, int to, int from) {
  std::memcpy(r.remote_message[to], r.remote_message[from], kRemoteSize);
  std::memcpy(r.local_response[to], r.local_response[from], kLocalSize);
}

// Searches from the bottom, so empty rows inside a sequence still count: with only rows 0 and 4
// filled the result is 4.
int16_t last_used_row(const LogonRecord& r) {
  for (int row = kLastRow; row >= 0; --row)
    if (!row_empty(r, row)) return static_cast<int16_t>(row);
  return kNoRows;
}

}  // namespace

int show_logon(Window& w, int index) {
  screen::window_define(w, kBoxTop, kBoxBottom, kBoxLeft, kBoxRight, &screen::box_single);
  w.scroll_lines = 0;
  screen::window_open_saved(w);
  // Only the title and the heading use other attributes; the window's own one is back before the
  // rows are written and before either early return.
  const uint8_t own = w.attr;
  w.attr = title_attr();
  screen::window_puts(kTitle, w);
  w.attr = screen::menu_bar_attr();
  screen::window_puts(kHeading, w);
  w.attr = own;
  // has_logon is tested before the read, so an entry without a sequence shows an empty box and no
  // error message.
  if (!valid_index(index) || directory_state().entries[index].has_logon == 0) return 0;
  if (read_logon(index) == 0) {
    report(kCantRead);
    return 0;
  }
  write_rows(w, 0);
  screen::hide_cursor();
  return -1;
}

void edit_logon(Window& w, int index) {
  if (!valid_index(index)) return;
  LogonRecord& r = directory_state().logon;
  Window bar, box;
  screen::window_define(box, kCellBoxTop, kCellBoxBottom, kCellBoxLeft, kCellBoxRight, &screen::box_double);

  int row = 0;
  bool local = false;
  bool highlighted = false;
  // Uses row and local as they are at the call: row 3 in the local column puts the bar at w.top +
  // 5, w.left + 12.
  auto highlight = [&] {
    screen::window_define_size(bar, 0, 0, 1, local ? kLocalWidth : kRemoteWidth, &screen::box_none);
    screen::window_move(w.top + kFirstRow + row, w.left + (local ? kLocalColumn : kRemoteColumn), bar);
    screen::window_recolour(kHighlight, 0, screen::kAreaWindow, bar);
    highlighted = true;
  };
  // Recolours the cell that bar last covered, so it has to run before highlight moves bar
  // elsewhere.
  auto unhighlight = [&] {
    if (highlighted) screen::window_recolour(kRecolourTo, w.attr, screen::kAreaWindow, bar);
    highlighted = false;
  };

  for (;;) {
    if (!highlighted) highlight();
    screen::hide_cursor();
    const int16_t key = screen::get_key();
    if (key == screen::kKeyEnter || key == screen::kKeyEsc || key == screen::kKeyScrollLock) break;
    switch (key) {
      case ' ':
        if (local)
          screen::edit_with_prompt(kEditLocal, r.local_response[row], kLocalWidth, box);
        else
          screen::edit_with_prompt(kEditRemote, r.remote_message[row], kRemoteWidth, box);
        write_row(w, row);
        // The row has just been written again, so nothing is recoloured; clearing the flag makes
        // the loop draw the bar anew.
        highlighted = false;
        break;
      case screen::kKeyLeft:
      case screen::kKeyRight:
        unhighlight();
        local = !local;
        break;
      case screen::kKeyUp:
        unhighlight();
        row = row == 0 ? kLastRow : row - 1;
        break;
      case screen::kKeyDown:
        unhighlight();
        row = row == kLastRow ? 0 : row + 1;
        break;
      case screen::kKeyHome:
        unhighlight();
        row = 0;
        break;
      case screen::kKeyEnd:
        unhighlight();
        row = kLastRow;
        break;
      case screen::kKeyIns:
        // The last row would be pushed out of the sequence.
        if (!row_empty(r, kLastRow)) {
          screen::tone(kToneHz, kRefusedDuration);
          break;
        }
        // Copies from the bottom up, so each row is read before it is overwritten. With the bar on
        // row 2, the last copy is row 2 to row 3, and row 2 is then cleared.
        for (int k = kLastRow; k > row; --k) copy_row(r, k, k - 1);
        clear_row(r, row);
        write_rows(w, row);
        highlighted = false;
        break;
      case screen::kKeyDel:
        // Runs from the top down for the same reason. On the last row nothing is copied and the
        // row is just cleared.
        for (int k = row; k < kLastRow; ++k) copy_row(r, k, k + 1);
        clear_row(r, kLastRow);
        write_rows(w, row);
        highlighted = false;
        break;
      default:
        screen::tone(kToneHz, kWrongKeyDuration);
        break;
    }
  }
  unhighlight();

  const int16_t last = last_used_row(r);
  // Has to be set before write_logon, so that the record goes out with the row number that fits
  // the edited rows.
  r.last_row = static_cast<uint16_t>(last);
  if (write_logon(index) == 0) {
    if (directory_state().read_only) {
      show_logon_file_error();
    } else {
      report(kCantWrite);
    }
    return;
  }
  // Reached only after a successful write. A sequence whose rows were all emptied is written too,
  // and sets the flag to 0.
  directory_state().entries[index].has_logon = last >= 0 ? 1 : 0;
}

}  // namespace quorin::directory
