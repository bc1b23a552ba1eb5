/*
 * Runs a single-line text entry in a window. line_edit builds a Field from the caller's buffer,
 * draws it, then passes it one key at a time and redraws after each, until ENTER, ESC or Scroll
 * Lock ends the loop. The Field edits its own copy, so a cancelled edit has nothing to undo. The
 * box and prompt functions choose the window and the text written before the field. That text must
 * come first, because the field takes the row the window's cursor is on when line_edit starts.
 */
#include "screen/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/command_line.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"

namespace quorin::screen {

namespace {

using platform::CursorShape;

constexpr char kCaret = '^';
constexpr uint8_t kFirstPrintable = 32;
// Turns a control code into the letter behind the caret: Ctrl-A is 1, and 1 + 64 is 'A'.
constexpr uint8_t kCaretOffset = 64;
constexpr uint8_t kReverseTheme = 0x70;
constexpr uint8_t kNormalTheme = 0x07;
constexpr int kFilenameMaximum = 40;
constexpr const char* kFilenamePrompt = "Enter Filename:\n\n";

void set_cursor_shape(CursorShape shape) {
  if (platform::VideoMemory* video = platform::pc().video) video->set_cursor_shape(shape);
}

// The working copy and its cursor. p_ stays within 0 and length(). key() changes the text without
// drawing it, so the caller calls draw() afterwards.
class Field {
 public:
  Field(const char* buffer, int maximum, Window& w) : max_(std::max(maximum, 0)), w_(w) {
    // At most kEditCopySize characters are taken. The text may already be longer than max_, since
    // only type() tests that limit.
    text_.assign(buffer, strnlen(buffer, kEditCopySize));
    p_ = static_cast<int>(text_.size());
    const int rows = w.bottom - w.top + 1;
    // A cursor left below the window (a text that filled it) edits on its last row.
    row_ = std::clamp<int>(w.cursor_row, 0, std::max(rows - 1, 0));
  }

  // Applies one key; true when the edit ends, with the result in `result`.
  bool key(int16_t key, uint16_t raw, int16_t& result);
  void draw();
  const std::string& text() const { return text_; }

 private:
  int length() const { return static_cast<int>(text_.size()); }
  void set_insert(bool on) {
    insert_ = on;
    set_cursor_shape(on ? CursorShape::Insert : CursorShape::Normal);
  }
  void extended(int16_t key);
  void type(uint8_t c);

  std::string text_;
  int max_;
  int p_ = 0;
  int row_ = 0;
  // Off at the start, so typing overwrites until INS is pressed.
  bool insert_ = false;
  Window& w_;
};

// The BIOS word is compared as well as the code because Ctrl-M, Ctrl-[ and Ctrl-H share the codes
// of ENTER, ESC and Backspace. Those twins fall through to type() and are stored as ^M, ^[ and ^H.
// Code 0 matches no branch and changes nothing.
bool Field::key(int16_t key, uint16_t raw, int16_t& result) {
  if (key == kKeyScrollLock || (key == kKeyEsc && raw == kRawEsc)) {
    result = kKeyScrollLock;
    return true;
  }
  if (key == kKeyEnter && raw == kRawEnter) {
    result = kKeyEnter;
    return true;
  }
  if (key < 0) {
    extended(key);
  } else if (key == '\b' && raw == kRawBackspace) {
    // Takes out one stored character, so a caret pair needs two presses.
    if (p_ > 0) text_.erase(static_cast<size_t>(--p_), 1);
  } else if (key > 0) {
    type(static_cast<uint8_t>(key));
  }
  return false;
}

// INS returns early; every other key that comes here, even one without a case, ends insert mode at
// the bottom.
void Field::extended(int16_t key) {
  if (key == kKeyIns) {
    set_insert(!insert_);
    return;
  }
  const auto at = [this](int i) { return static_cast<uint8_t>(text_[static_cast<size_t>(i)]); };
  switch (key) {
    case kKeyHome:
      p_ = 0;
      break;
    case kKeyEnd:
      p_ = length();
      break;
    case kKeyLeft:
      p_ = std::max(p_ - 1, 0);
      break;
    case kKeyRight:
      if (p_ < length()) ++p_;
      break;
    case kKeyDel:
      if (p_ < length()) text_.erase(static_cast<size_t>(p_), 1);
      break;
    case kKeyCtrlHome:
      text_.clear();
      p_ = 0;
      break;
    case kKeyCtrlEnd:
      if (p_ < length()) text_.resize(static_cast<size_t>(p_));
      break;
    // Skips blanks to the left, then the word, and stops on the blank before it or at -1. From the
    // end of "ab cd", p_ 5, i stops at 2 and p_ becomes 3.
    case kKeyCtrlLeft: {
      int i = p_ - 1;
      while (i >= 0 && is_blank(at(i))) --i;
      while (i >= 0 && !is_blank(at(i))) --i;
      p_ = i + 1;
      break;
    }
    // Skips the rest of the word and the blanks after it: in "ab cd" p_ goes from 0 to 3, and from
    // there to the end, 5.
    case kKeyCtrlRight: {
      int i = p_;
      while (i < length() && !is_blank(at(i))) ++i;
      while (i < length() && is_blank(at(i))) ++i;
      p_ = i;
      break;
    }
    default:
      break;
  }
  if (insert_) set_insert(false);
}

// The limit is tested at the cursor, not on the length, so a full text can still be overtyped.
// With max_ 10 and p_ 9 a letter fits, but Ctrl-A does not, as 9 + 2 is more than 10.
void Field::type(uint8_t c) {
  const bool control = c < kFirstPrintable;
  const int width = control ? 2 : 1;
  // A full field drops the character (a control character needs room for its caret pair) with
  // the bell, which never waits, so the rest of a long paste is dropped at once.
  if (p_ + width > max_) {
    bell();
    return;
  }
  std::string stored;
  if (control) {
    stored = {kCaret, static_cast<char>(c + kCaretOffset)};
  } else {
    stored = std::string(1, static_cast<char>(c));
  }
  if (insert_ && length() + width <= max_) {
    text_.insert(static_cast<size_t>(p_), stored);
  } else {
    // Overtype, or insert with no room left: overwrite, extending the text at its end.
    const size_t end = static_cast<size_t>(p_ + width);
    if (text_.size() < end) text_.resize(end);
    // A caret pair overwrites two characters, while a plain character typed over a caret replaces
    // the caret alone.
    text_.replace(static_cast<size_t>(p_), static_cast<size_t>(width), stored);
  }
  p_ += width;
}

// Fills the row to the window's edge, so that a shortened text leaves no old characters behind: 5
// characters in 20 columns are followed by 15 blanks. Text beyond the last column is edited but
// not drawn.
void Field::draw() {
  const int cols = w_.right - w_.left + 1;
  window_set_cursor(row_, 0, w_);
  const int shown = std::min(length(), cols);
  for (int i = 0; i < shown; ++i) {
    w_.cursor_col = static_cast<int16_t>(i);
    window_put_cell(static_cast<uint8_t>(text_[static_cast<size_t>(i)]), 1, w_);
  }
  w_.cursor_col = static_cast<int16_t>(shown);
  if (cols > shown) window_put_cell(' ', cols - shown, w_);
  window_set_cursor(row_, p_, w_);
  window_place_cursor(w_);
}

}  // namespace

int16_t line_edit(char* buffer, int maximum, Window& w) {
  Field field(buffer, maximum, w);
  field.draw();
  int16_t result = kKeyScrollLock;
  for (;;) {
    // While a command file or remote mode runs this gives ENTER after a pause, so the text is
    // accepted as it stands.
    const KeyPress key = wait_any_key_press();
    if (field.key(key.code, key.bios, result)) break;
    field.draw();
  }
  // The extra byte is the terminator.
  if (result == kKeyEnter) std::memcpy(buffer, field.text().c_str(), field.text().size() + 1);
  // The edit can end with insert mode on, and its cursor shape would otherwise outlast the field.
  set_cursor_shape(CursorShape::Normal);
  return result;
}

int16_t edit_in_box(const char* text, char* buffer, int maximum, Window& w) {
  // Set before opening, because window_open is where a theme value is exchanged for the configured
  // colours.
  w.attr = kReverseTheme;
  window_open_saved(w);
  window_puts(text, w);
  const int16_t result = line_edit(buffer, maximum, w);
  window_close_restored(w);
  w.attr = kNormalTheme;
  // A negative value lets the box style's own attribute count again, in place of the border colour
  // the reverse theme left.
  w.border_attr = -1;
  return result;
}

// A null prompt counts as empty. The field takes its whole row from column 0, so a prompt on the
// same row as the text is drawn over.
int16_t edit_with_prompt(const char* prompt, char* buffer, int maximum, Window& w) {
  const std::string text = std::string(prompt != nullptr ? prompt : "") + buffer;
  return edit_in_box(text.c_str(), buffer, maximum, w);
}

// The field starts at the buffer's terminator, so line_edit sees an empty text and ENTER writes
// the new one directly behind the old. The buffer needs `maximum` free bytes after its terminator.
int16_t edit_appended(const char* prompt, char* buffer, int maximum, Window& w) {
  char* field = buffer + std::strlen(buffer);
  const char saved = *field;
  *field = '\0';
  const int16_t result = edit_in_box(prompt, field, maximum, w);
  if (result != kKeyEnter) *field = saved;
  return result;
}

int16_t enter_filename() {
  // One byte is kept for the terminator. With no room left the maximum is 0, and each typed
  // character is dropped with the bell.
  const int room = static_cast<int>(core::kCommandLineSize - 1 - std::strlen(core::command_line));
  return edit_appended(kFilenamePrompt, core::command_line, std::min(kFilenameMaximum, room),
                       dialog_state().filename_box);
}

int16_t prompt_for_setting(const char* prompt, char* buffer, int maximum) {
  Window& w = dialog_state().dialog_window;
  // For a maximum of 20 the frame runs from column 20 to 46, 27 columns; border and margins take
  // 4, which leaves 23 for text.
  window_define(w, 10, 13, 20, maximum + 26, &box_double);
  w.attr = kReverseTheme;
  return edit_with_prompt(prompt, buffer, maximum, w);
}

int16_t prompt_line(const char* text, char* buffer, int maximum) {
  open_notice(text);
  Window& w = dialog_state().message_line;
  const int16_t result = line_edit(buffer, maximum, w);
  window_close_restored(w);
  return result;
}

}  // namespace quorin::screen
