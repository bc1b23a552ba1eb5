#include "screen/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "screen/keys.h"

namespace quorin::screen {

namespace {

constexpr uint8_t kReverseTheme = 0x70;
constexpr int kLastColumn = 79;
constexpr int kTabWidth = 8;

using platform::ascii::kBel;
using platform::ascii::kBs;
using platform::ascii::kTab;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
using platform::ascii::kDel;

constexpr const char* kHitAnyKey = "*** HIT ANY KEY TO CONTINUE ***";
constexpr const char* kCantOpen = "\nERROR: Can't open:\n";

constexpr int kTextBoxLeft = 20;
constexpr int kTextBoxWidth = 51;

// Shown from their second character, as every list is.
constexpr const char* kKeyHelpItems[] = {
    " KEYS    ACTION\n", " ----    ------\n", " SP CR   Select\n",  " ?       Help\n", " ESC     Cancel\n",
    " \x18 \x19 \x1A \x1B Move\n", " HOME    Top\n", " END     Bottom\n", " ALT-X   Exit\n", nullptr};

constexpr int kMessageRow = 24;
// The message line's text area: its frame less a margin on each side.
constexpr size_t kMessageWidth = 78;

// `rows` 1, or 2 for a notice longer than the line: it takes the row above too.
void define_message_line(Window& w, int rows = 1) {
  window_define(w, kMessageRow - rows + 1, kMessageRow, 0, 79, &box_none);
  w.attr = kReverseTheme;
}

int notice_rows(const char* text) { return text != nullptr && std::strlen(text) > kMessageWidth ? 2 : 1; }

// The scroll position lives in list_state, which must not be null; without this a box opened again
// could start part-way down its list.
void reset_list_view(Window& w) {
  w.list_state->first_item = 0;
  w.list_state->offset = 0;
}

bool yes_key(int16_t key) { return key == 'Y' || key == 'y'; }

}  // namespace

// Bounds are top, bottom, left and right, all inclusive: 12, 17, 19, 59 is 6 rows by 41 columns.
DialogState::DialogState() {
  define_message_line(message_line);
  window_define(ask_box, 12, 17, 19, 59, &box_double);
  window_define(entry_box, 12, 17, 19, 59, &box_double);
  entry_box.attr = kReverseTheme;
  window_define(filename_box, 12, 17, 19, 64, &box_double);
  filename_box.attr = kReverseTheme;
  window_define(highlight_bar, 0, 0, 0, 0, &box_none);
  window_define(key_help_box, 12, 22, 0, 18, &box_key_help);
  window_define(dialog_window, 1, 23, 1, 78, &box_single);
}

DialogState& dialog_state() {
  static DialogState state;
  return state;
}

void reset_dialog_state() { dialog_state() = DialogState{}; }

void install_dialog_hooks() {
  core::Hooks& hooks = core::hooks();
  hooks.read_key = [] { return read_key(); };
  hooks.ask = [](const char* text) { return ask(text); };
  hooks.show_cant_open = [](const char* what) { show_cant_open(what); };
}

// --- the message line ---

void open_notice(const char* text) {
  // Does not set notice_open; show_notice does that, and close_notice goes by it.
  Window& w = dialog_state().message_line;
  define_message_line(w);
  window_open_saved(w);
  window_puts(text, w);
}

void show_notice(const char* text) {
  DialogState& s = dialog_state();
  if (s.notice_open && notice_rows(text) != s.message_line.bottom - s.message_line.top + 1) {
    window_close_restored(s.message_line);
    s.notice_open = false;
  }
  if (s.notice_open) {
    window_set_cursor(0, 0, s.message_line);
    window_puts(text, s.message_line);
  } else {
    // A notice too long for the line is shown whole on two rows rather than cut.
    Window& w = s.message_line;
    define_message_line(w, notice_rows(text));
    window_open_saved(w);
    window_puts(text, w);
  }
  s.notice_open = true;
  hide_cursor();
}

void close_notice() {
  DialogState& s = dialog_state();
  // Makes a repeated close harmless, so callers need not know whether a notice is up.
  if (!s.notice_open) return;
  window_close_restored(s.message_line);
  s.notice_open = false;
}

void hit_any_key() {
  show_notice(kHitAnyKey);
  wait_any_key();
}

// --- boxes ---

int ask(const char* text) {
  // A command file answers without a key, so the keys typed ahead (an ESC among them) stay.
  const bool unattended = core::program_state().command_file_active;
  while (!unattended && read_key() != kKeyNone) {
  }
  Window& w = dialog_state().ask_box;
  window_define(w, 12, 17, 19, 59, &box_double);
  window_open_saved(w);
  // The callers' texts are often literals, so the CRs are dropped from a copy.
  std::string shown = text != nullptr ? text : "";
  std::erase(shown, static_cast<char>(kReturn));
  window_puts(shown.c_str(), w);
  if (core::active_settings().bell != 0) beep();
  hide_cursor();
  // Nobody is at the keyboard of a command file or of a host answering calls: the box is shown
  // and the program goes on, as if answered yes.
  const core::ProgramState& ps = core::program_state();
  const bool yes = unattended || ps.host_running || yes_key(get_key());
  window_close_restored(w);
  return yes ? -1 : 0;
}

void show_cant_open(const char* what) {
  std::string text = kCantOpen;
  if (what != nullptr) text += what;
  ask(text.c_str());
}

int show_text_box(Window& w, const char* const* items, int top_row, int count) {
  // Two rows more than the lines, for the borders: three lines make a box five rows high.
  window_define_size(w, top_row, kTextBoxLeft, count + 2, kTextBoxWidth, &box_key_help);
  window_open_saved(w);
  reset_list_view(w);
  window_list(items, w);
  hide_cursor();
  const int16_t key = get_key();
  window_close_restored(w);
  return yes_key(key) ? 1 : 0;
}

void open_key_help() {
  DialogState& s = dialog_state();
  // A second opening would save the help box itself as the background to restore.
  if (core::config().key_help == 0 || s.key_help_open) return;
  Window& w = s.key_help_box;
  // Rows 12 to 22 are 11 rows: nine items and two borders.
  window_define(w, 12, 22, 0, 18, &box_key_help);
  window_open_saved(w);
  reset_list_view(w);
  window_list(kKeyHelpItems, w);
  s.key_help_open = true;
}

void close_key_help() {
  DialogState& s = dialog_state();
  // A box that is shown is always taken down, even if key help was switched off meanwhile:
  // otherwise it would stay on the screen with its saved background lost.
  if (!s.key_help_open) return;
  window_close_restored(s.key_help_box);
  s.key_help_open = false;
}

// --- text with control characters ---

void window_putc(uint8_t ch, Window& w) {
  w.scroll_lines = 1;
  const int rows = w.bottom - w.top + 1;
  switch (ch) {
    case kBel:
      bell();
      break;
    case kLineFeed:
      // The column stays as it is, so starting a new line of text takes a CR as well.
      ++w.cursor_row;
      if (w.cursor_row >= rows) {
        mv_rws(1, kScrollUp, w);
        w.cursor_row = static_cast<int16_t>(std::max(rows - 1, 0));
      }
      break;
    case kBs:
    case kDel:
      // Stops at the left edge and does not go back to the row above.
      if (w.cursor_col > 0) {
        --w.cursor_col;
        window_put_cell(' ', 1, w);
      }
      break;
    case kTab:
      // Column 10 goes to 16; column 75 would give 80 and is held at 79.
      w.cursor_col = static_cast<int16_t>(std::min((w.cursor_col / kTabWidth + 1) * kTabWidth, kLastColumn));
      break;
    case kReturn:
      w.cursor_col = 0;
      break;
    default:
      // A column past the right edge continues on the next row.
      if (window_normalise_cursor(w) == 0 && rows > 0) {
        // No row was left for the cursor: scroll once and write on the last row.
        mv_rws(1, kScrollUp, w);
        w.cursor_row = static_cast<int16_t>(rows - 1);
      }
      window_put_cell(ch, 1, w);
      // The column can now lie past the right edge; the next printable character deals with that
      // through the normalise above.
      ++w.cursor_col;
      break;
  }
  window_place_cursor(w);
}

void window_write_text(const char* text, Window& w) {
  if (text == nullptr) return;
  while (*text != '\0') window_putc(static_cast<uint8_t>(*text++), w);
}

// --- sound ---

void tone(uint32_t frequency_hz, uint32_t duration) {
  if (core::active_settings().bell == 0) return;
  if (platform::Speaker* speaker = platform::pc().speaker) speaker->tone(frequency_hz, duration);
}

void bell() {
  // A BEL character in window_putc comes here, so switching the bell off also silences text that
  // contains one.
  if (core::active_settings().bell == 0) return;
  if (platform::Speaker* speaker = platform::pc().speaker) speaker->bell();
}

}  // namespace quorin::screen
