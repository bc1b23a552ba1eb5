/*
 * Runs the full-screen user editor as one loop: read the current page of the file, clamp the
 * selection, redraw everything, wait for one key, act on it. The page, the line and the user count
 * from the last read are shared by the drawing and key methods, so each read is followed by a
 * clamp before the selection is used. While the list waits, a change to the file also ends the
 * wait; inside the form and message boxes it does not. File errors and a closed keyboard are
 * thrown as Stop from whatever depth they occur and caught in run(), which closes the windows and
 * returns the reason.
 */
#include "security/gatekeep_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/pc.h"
#include "screen/box_style.h"
#include "screen/keys.h"
#include "screen/window.h"

namespace quorin::security {

namespace {

using screen::Window;

// Keys without a character are negative, characters are 1 to 255. The form and the message box
// tell them apart by that sign alone before they call toupper.
constexpr int16_t kKeyF1 = -59;
constexpr int16_t kKeyF10 = -68;
constexpr int16_t kKeyAltD = -32;
constexpr int16_t kKeyAltP = -25;
constexpr int16_t kKeyBackspace = 8;
constexpr int16_t kKeySpace = ' ';
// Not a key: the file was written while the list waited for one.
constexpr int16_t kFileChanged = INT16_MIN;
// How often the waiting list looks whether the host has written the file.
constexpr uint64_t kWatchNs = 1'000'000'000;

constexpr uint8_t kNormal = 0x07;
constexpr uint8_t kReverse = 0x70;
constexpr uint8_t kBright = 0x0F;
// Used for headings on a monochrome display, where this attribute shows as underlining; on a
// colour display it would be plain blue, hence the choice in run().
constexpr uint8_t kUnderline = 0x01;
// The reversed part of a list line, from column 1; column 0 is kept for the invalid mark. kEndLine
// is exactly this wide, so its bar matches that of a user.
constexpr int kBarWidth = 43;
// The statistics occupy rows 1 to 5 from this column. The widest form line, the call number,
// reaches column 50 but sits on row 6, so the two do not collide.
constexpr int kStatsColumn = 43;
// Labels are 13 characters and start at column 1, so values start at 14. A label of another length
// would put the edit cursor in the wrong place.
constexpr int kFieldColumn = 14;  // after " Name       - "
constexpr int kBarExtra = 14;     // the field bar: the label and the field's length

constexpr const char* kTitle = "QUORIN Security Editor";
constexpr const char* kEndLine = "--  END       ( Move here to add user )  --";
constexpr const char* kDeleteQuestion = "\nDelete User,\nAre you sure? (Y/N) ";
constexpr const char* kExitQuestion = "\nExit Security Editor\n(Y/N)? ";
constexpr const char* kDuplicate = "\nDuplicate ID in file!\nChange ID,  -or-\nESC to not enter.";
constexpr const char* kLoginRequired = "\nID and password required!";
constexpr const char* kUserGone = "\nUser deleted meanwhile by\nanother program;\nentry not saved.";
constexpr const char* kDiskError = "\nERROR in writing to Disk!\n";
constexpr const char* kPrinterError = "\nERROR in writing to Printer.";
constexpr const char* kPrinting = "Sending user list to printer.";
constexpr const char* kPrintFormat = "%-25s   %-8s  %-5s  %-5s  %-8s  %-8s\r\n";

// The text in `what` is always drawn at column 6, so `keys` must be padded to exactly six
// characters.
struct HelpLine {
  const char* keys;  // the first six characters, in bright white
  const char* what;
};
constexpr HelpLine kHelpLines[] = {
    {"F10   ", " -Exit editor"}, {"ALT-P ", " -Print user list"}, {"\x18\x19    ", "-Select a user"},
    {"PgUp, ", ""},              {" PgDn ", " -Change edit page"}, {"SPACE ", " -Add/Edit a user"},
    {"ALT-D ", " -Delete a user"}, {"F1    ", " -Save edit entry"}, {"ESC   ", " -Abort saving entry"},
};

enum class FieldKind : uint8_t { Text, Level, YesNo };
struct FormField {
  const char* label;
  FieldKind kind;
  size_t length;
  bool hidden;  // shown as full stops
};
// The position in this table is also the field's row in the record window and the index used by
// field_value and set_value; reordering one means reordering all three. `length` is the limit on
// typing as well as part of the bar's width.
constexpr FormField kForm[] = {
    {"Name       - ", FieldKind::Text, 25, false},  {"ID         - ", FieldKind::Text, 8, false},
    {"Password   - ", FieldKind::Text, 8, true},    {"Sec. Level - ", FieldKind::Level, 1, false},
    {"Valid      - ", FieldKind::YesNo, 1, false},  {"Call back  - ", FieldKind::YesNo, 1, false},
    {"Call #     - ", FieldKind::Text, 36, false},
};
constexpr int kFieldCount = static_cast<int>(std::size(kForm));

// The user's fields in the order of the form.
std::string field_value(const UserRecord& u, int index) {
  switch (index) {
    case 0: return field_text(u.name);
    case 1: return field_text(u.user_id);
    case 2: return field_text(u.password);
    case 3: return field_text(u.level);
    case 4: return field_text(u.valid);
    case 5: return field_text(u.callback);
    default: return field_text(u.callback_number);
  }
}
// Must keep the same order as field_value: the form reads a value through one and stores it
// through the other, so a mismatch would copy one field into another.
void set_value(UserRecord& u, int index, const std::string& v) {
  switch (index) {
    case 0: set_field(u.name, v); break;
    case 1: set_field(u.user_id, v); break;
    case 2: set_field(u.password, v); break;
    case 3: set_field(u.level, v); break;
    case 4: set_field(u.valid, v); break;
    case 5: set_field(u.callback, v); break;
    default: set_field(u.callback_number, v); break;
  }
}

// Cuts the result at 127 characters. The longest pattern here, the printed line, comes to 72 with
// its line end while the values fit their columns.
std::string format(const char* pattern, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Unwinds the nested states (form, message boxes) to the end of the editor.
struct Stop {
  EditorEnd end;
};

// Keeps references to the file and the printer opener, so both must outlive it; run_editor holds
// it only for the length of its own call.
class Editor {
 public:
  Editor(GatekeepFile& file, const std::function<std::unique_ptr<PrinterSink>()>& open_printer)
      : file_(file), open_printer_(open_printer) {}

  EditorEnd run();

 private:
  void open_windows();
  void close_windows();
  void draw_help();
  void read_page();
  void draw_list();
  void draw_list_line(size_t line);
  void show_record(const UserRecord& user);
  // The form's line `field` in `attr`, as wide as its field bar; returns the characters shown.
  int draw_field(const UserRecord& user, int field, uint8_t attr);
  void clamp_selection();
  size_t last_line() const;
  size_t end_line_or_none() const;  // the END line of this page, or kPageUsers
  // False on the END line, where an edit adds a user. Check it before indexing users_ with the
  // selected line, since entries past the count are not users.
  bool on_user() const { return page_ * kPageUsers + line_ < count_; }
  void main_key(int16_t key);
  void edit();
  // True when the edit is over: saved, or its user gone.
  bool save(const UserRecord& shown, const UserRecord& edited, bool adding);
  void delete_user();
  void print();
  int16_t message(const char* text, bool question);
  // The next key; with `watch_file`, kFileChanged as soon as the file has been written.
  int16_t key(bool watch_file = false);
  void put(Window& w, int row, int col, const std::string& text, uint8_t attr);

  GatekeepFile& file_;
  const std::function<std::unique_ptr<PrinterSink>()>& open_printer_;
  Page users_{};
  // Users in the whole file, not on this page, as of the last read_page().
  size_t count_ = 0;
  // Counted from 0, while the indicator shows it from 1.
  size_t page_ = 0;
  size_t line_ = 0;
  uint8_t highlight_ = kBright;
  bool leave_ = false;
  Window title_, indicator_, list_, help_, record_, message_, notice_;
};

// Returns a key, or kFileChanged when watching; throws Stop once the input is closed. Without an
// idle gate the file is not watched and the list refreshes only after a key.
int16_t Editor::key(bool watch_file) {
  platform::IdleGate* gate = watch_file ? platform::pc().idle : nullptr;
  for (;;) {
    if (gate != nullptr) {
      if (file_.changed_since_page()) {
        gate->clear_wake(platform::WakeSlot::Pause);
        return kFileChanged;
      }
      // The wait for a key ends in time for the next look.
      gate->wake_at(platform::WakeSlot::Pause, gate->clock().monotonic_ns() + kWatchNs);
    }
    const int16_t k = screen::read_key();
    if (k != screen::kKeyNone) {
      // The wake-up is withdrawn once a key arrives, so it does not cut short a later wait that
      // has no interest in the file.
      if (gate != nullptr) gate->clear_wake(platform::WakeSlot::Pause);
      return k;
    }
    // Looked at only after a read that gave no key, so keys still obtainable are handled before
    // the editor gives up.
    const platform::BiosKeyboard* keyboard = platform::pc().keyboard;
    if (keyboard == nullptr || keyboard->input_closed()) throw Stop{EditorEnd::TerminalGone};
  }
}

// Writes each character as a cell and moves the cursor itself, so control codes are drawn as
// glyphs rather than obeyed. The window keeps `attr` afterwards, which is why message() and
// print() set their own before writing.
void Editor::put(Window& w, int row, int col, const std::string& text, uint8_t attr) {
  screen::window_set_cursor(row, col, w);
  w.attr = attr;
  for (char c : text) {
    // The cast keeps characters above 0x7F from becoming negative when they are widened.
    screen::window_put_cell(static_cast<uint8_t>(c), 1, w);
    screen::window_set_cursor(w.cursor_row, w.cursor_col + 1, w);
  }
}

// Defines all seven windows but opens five; the message and notice boxes are opened on demand over
// the others and save what they cover.
void Editor::open_windows() {
  using screen::window_define;
  window_define(title_, 0, 0, 0, 79, &screen::box_none);
  window_define(indicator_, 2, 2, 0, 14, &screen::box_none);
  window_define(list_, 3, 15, 0, 48, &screen::box_single);
  window_define(help_, 1, 15, 50, 80, &screen::box_double);
  window_define(record_, 16, 24, 0, 79, &screen::box_double);
  window_define(message_, 10, 16, 21, 55, &screen::box_double);
  window_define(notice_, 10, 15, 20, 51, &screen::box_double);
  for (Window* w : {&title_, &indicator_}) {
    w->margin_left = w->margin_right = 0;
    w->attr = kReverse;
  }
  for (Window* w : {&title_, &indicator_, &list_, &help_, &record_, &message_, &notice_}) w->word_wrap = 0;
  screen::window_clear(screen::screen_window());
  for (Window* w : {&title_, &indicator_, &list_, &help_, &record_}) screen::window_open_plain(*w);
  put(title_, 0, 0, kTitle, kReverse);
}

void Editor::close_windows() {
  // Closed in the reverse of the order in which open_windows() opened them.
  for (Window* w : {&record_, &help_, &list_, &indicator_, &title_}) {
    if (w->is_open) screen::window_close(*w);
  }
  screen::window_clear(screen::screen_window());
}

void Editor::draw_help() {
  const std::string heading = "Security Help";
  const int width = help_.right - help_.left + 1;
  // The heading is centred over the full width of the box: 31 columns less 13 characters leaves
  // 18, so it starts at column 9.
  put(help_, 0, (width - static_cast<int>(heading.size())) / 2, heading, highlight_);
  int row = 1;
  for (const HelpLine& h : kHelpLines) {
    put(help_, row, 0, h.keys, kBright);
    put(help_, row, 6, h.what, kNormal);
    ++row;
  }
  put(help_, row, 0, "* ", kBright);
  put(help_, row++, 2, "means user invalid", kNormal);
  put(help_, row++, 0, "Security Access Levels:", kNormal);
  // Digits are bright and their meanings normal, so the line is put in pieces, with `col` advanced
  // by each length: 0, 3, 10, 11, 19, 20.
  int col = 0;
  const std::pair<const char*, uint8_t> levels[] = {{"  0", kBright}, {"=least,", kNormal}, {"1", kBright},
                                                    {"=middle,", kNormal}, {"2", kBright}, {"=most", kNormal}};
  for (const auto& [text, attr] : levels) {
    put(help_, row, col, text, attr);
    col += static_cast<int>(std::string_view(text).size());
  }
}

void Editor::read_page() {
  if (!file_.read_page(page_, users_, count_)) throw Stop{EditorEnd::ReadFailed};
  // Another program may have removed users meanwhile: stay on a page that exists.
  if (page_ > count_ / kPageUsers) {
    // With 9 users left, someone on page 2 lands on page 0. The second read is needed because
    // users_ was filled for the page that has gone.
    page_ = count_ / kPageUsers;
    if (!file_.read_page(page_, users_, count_)) throw Stop{EditorEnd::ReadFailed};
  }
}

size_t Editor::end_line_or_none() const {
  const size_t first = page_ * kPageUsers;
  // The first test also guards the unsigned subtraction, which would wrap to a huge number if the
  // page began past the count.
  return count_ >= first && count_ - first < kPageUsers ? count_ - first : kPageUsers;
}

// The lowest line the selection may rest on: END where the page has it, otherwise the tenth user.
// Down wraps to the top from here.
size_t Editor::last_line() const {
  const size_t end = end_line_or_none();
  return end < kPageUsers ? end : kPageUsers - 1;
}

void Editor::clamp_selection() {
  // END itself is allowed, hence > and not >=. Relies on read_page() having kept page_ within the
  // file: then a line past the count implies that END is on this page, and line_ stays below
  // kPageUsers.
  if (page_ * kPageUsers + line_ > count_) line_ = end_line_or_none();
}

void Editor::draw_list_line(size_t line) {
  const int row = static_cast<int>(line) + 1;
  const uint8_t attr = line == line_ ? kReverse : kNormal;
  const size_t index = page_ * kPageUsers + line;
  if (index < count_) {
    const UserRecord& u = users_[line];
    const bool valid = field_is(u.valid, "Y");
    put(list_, row, 0, valid ? " " : "*", valid ? kNormal : kBright);
    // The three columns and their spaces make 44 characters, one more than the bar, so the last is
    // cut off.
    put(list_, row, 1,
        format("%-25s %-8s %-9s", field_text(u.name).c_str(), field_text(u.user_id).c_str(),
               field_text(u.last_date).c_str()).substr(0, kBarWidth),
        attr);
  } else if (index == count_) {
    put(list_, row, 0, " ", kNormal);
    put(list_, row, 1, kEndLine, attr);
  } else {
    // One wider than the bar, to wipe the mark column too; otherwise the rest of a deleted user's
    // line would remain.
    put(list_, row, 0, std::string(kBarWidth + 1, ' '), kNormal);
  }
}

void Editor::draw_list() {
  // The total includes the page that carries END, so 20 users give 3 pages.
  put(indicator_, 0, 0, format("page %2d of %d", static_cast<int>(page_ + 1), static_cast<int>(count_ / kPageUsers + 1)),
      kReverse);
  put(list_, 0, 0, format(" %-25s %-8s Last date", "Name", "ID"), highlight_);
  for (size_t line = 0; line < kPageUsers; ++line) draw_list_line(line);
}

void Editor::show_record(const UserRecord& u) {
  // Clearing first removes the tails of longer numbers and dates from the user shown before, since
  // the statistics are not padded.
  screen::window_clear(record_);
  for (int i = 0; i < kFieldCount; ++i) draw_field(u, i, kNormal);
  put(record_, 1, kStatsColumn, format("Total access's - %d", static_cast<int>(u.total_accesses)), kNormal);
  put(record_, 2, kStatsColumn, format("Total time     - %ld", static_cast<long>(static_cast<uint32_t>(u.total_time))), kNormal);
  put(record_, 3, kStatsColumn, format("Total missed attempts - %d", static_cast<int>(u.missed_attempts)), kNormal);
  put(record_, 4, kStatsColumn, "Last date used - " + field_text(u.last_date), kNormal);
  put(record_, 5, kStatsColumn, "Last time used - " + field_text(u.last_time), kNormal);
}

int Editor::draw_field(const UserRecord& u, int field, uint8_t attr) {
  const FormField& f = kForm[field];
  std::string value = field_value(u, field);
  // One full stop per character, so the length of the password shows but not its text.
  if (f.hidden) value.assign(value.size(), '.');
  std::string line = f.label + value;
  // Padding to a fixed width erases what a longer value left behind and gives the reversed bar an
  // even length: 39 columns for the name.
  line.resize(std::max(line.size(), kBarExtra + f.length), ' ');
  put(record_, field, 1, line, attr);
  return static_cast<int>(value.size());
}

// Waits for one key over the saved screen and restores it before returning. Letters come back as
// capitals, so callers compare with 'Y' alone and any other key means no. The file is not watched
// here, so a write by the host cannot answer a question.
int16_t Editor::message(const char* text, bool question) {
  screen::window_open_saved(message_);
  message_.attr = kNormal;
  screen::window_puts(text, message_);
  if (question) {
    screen::window_place_cursor(message_);
  } else {
    screen::hide_cursor();
  }
  const int16_t k = key();
  screen::window_close_restored(message_);
  screen::hide_cursor();
  return k > 0 && k < 0x100 ? static_cast<int16_t>(std::toupper(k)) : k;
}

bool Editor::save(const UserRecord& shown, const UserRecord& edited, bool adding) {
  // Both are required because check_login refuses an empty ID or password; such a user could never
  // log in.
  if (field_text(edited.user_id).empty() || field_text(edited.password).empty()) {
    message(kLoginRequired, false);
    return false;
  }
  const SaveStatus status =
      adding ? file_.add_user(edited) : file_.save_changes(page_ * kPageUsers + line_, shown, edited);
  switch (status) {
    case SaveStatus::Saved:
      return true;
    case SaveStatus::Duplicate:
      message(kDuplicate, false);
      return false;
    case SaveStatus::Gone:
      message(kUserGone, false);
      // Ends the form although nothing was written, as there is no longer a user to save to.
      return true;
    case SaveStatus::ReadFailed:
    case SaveStatus::WriteFailed:
      break;
  }
  message(kDiskError, false);
  // A failed read ends the editor with WriteFailed as well: either way the change was not stored.
  throw Stop{EditorEnd::WriteFailed};
}

void Editor::edit() {
  const bool adding = !on_user();
  // Left untouched while `user` takes the typing, because save_changes writes just the fields that
  // differ between the two.
  const UserRecord before = adding ? new_user(platform::dos_now()) : users_[line_];
  UserRecord user = before;
  show_record(user);
  int field = 0;
  for (;;) {
    const FormField& f = kForm[field];
    std::string value = field_value(user, field);
    const int shown = draw_field(user, field, kReverse);
    // Text is edited at its end, so the cursor follows the last character: a name of 3 puts it at
    // column 17. Level and yes/no fields are replaced by one key, so it stays on the character.
    screen::window_set_cursor(field, kFieldColumn + (f.kind == FieldKind::Text ? shown : 0), record_);
    screen::window_place_cursor(record_);
    const int16_t k = key();
    screen::hide_cursor();
    // Taken out of reverse before the key is handled, while `field` still names the line that was
    // highlighted.
    draw_field(user, field, kNormal);
    switch (k) {
      case screen::kKeyUp: field = field == 0 ? kFieldCount - 1 : field - 1; continue;
      case screen::kKeyDown:
      case screen::kKeyEnter: field = field == kFieldCount - 1 ? 0 : field + 1; continue;
      case screen::kKeyHome: field = 0; continue;
      case screen::kKeyEnd: field = kFieldCount - 1; continue;
      case kKeyF1:
        if (save(before, user, adding)) return;
        // The save was refused, by a duplicate ID or a missing entry; the form goes on with
        // everything typed so far.
        continue;
      // Nothing has reached the file yet, so dropping `user` is all that aborting takes.
      case screen::kKeyEsc: return;
      default: break;
    }
    if (k <= 0 || k >= 0x100) continue;
    // Everything is stored in capitals, the password included. check_login turns what a caller
    // types into capitals too, and a lower-case password in the file would never match.
    const char c = static_cast<char>(std::toupper(k));
    switch (f.kind) {
      case FieldKind::Text:
        if (k == kKeyBackspace) {
          if (!value.empty()) value.pop_back();
        } else if (k >= 0x20 && k != 0x7F && value.size() < f.length) {
          value += c;
        }
        break;
      case FieldKind::Level:
        if (c >= '0' && c <= '2') value = std::string(1, c);
        break;
      case FieldKind::YesNo:
        if (c == 'Y' || c == 'N') value = std::string(1, c);
        break;
    }
    set_value(user, field, value);
  }
}

// Does not adjust the list itself; main_key() reads the page again afterwards, since later users
// have moved up and END may have moved to another line.
void Editor::delete_user() {
  if (!on_user()) return;
  if (message(kDeleteQuestion, true) != 'Y') return;
  if (!file_.delete_user(page_ * kPageUsers + line_, users_[line_])) {
    message(kDiskError, false);
    throw Stop{EditorEnd::WriteFailed};
  }
}

void Editor::print() {
  // The printer is opened before the file is read, so a missing one costs only a message. An empty
  // function counts as no printer.
  std::unique_ptr<PrinterSink> printer = open_printer_ ? open_printer_() : nullptr;
  if (!printer) {
    message(kPrinterError, false);
    return;
  }
  std::vector<UserRecord> users;
  if (!file_.read_users(users)) throw Stop{EditorEnd::ReadFailed};
  screen::window_open_saved(notice_);
  notice_.attr = kNormal;
  screen::window_puts(kPrinting, notice_);
  screen::hide_cursor();
  bool ok = printer->put(format(kPrintFormat, "User Name", "Id", "Valid", "Level", "Callback", "Last Date")) &&
            printer->put(format(kPrintFormat, "=========", "==", "=====", "=====", "========", "========="));
  for (const UserRecord& u : users) {
    // The first failed line stops the list; the failure is reported once, after the notice has
    // gone.
    if (!ok) break;
    ok = printer->put(format(kPrintFormat, field_text(u.name).c_str(), field_text(u.user_id).c_str(),
                             field_text(u.valid).c_str(), field_text(u.level).c_str(), field_text(u.callback).c_str(),
                             field_text(u.last_date).c_str()));
  }
  // Released while the notice is still up, so closing the printer falls within the time shown as
  // printing.
  printer.reset();
  // Must come before the error message: the two boxes overlap, and each restores the screen it
  // saved when it opened.
  screen::window_close_restored(notice_);
  if (!ok) message(kPrinterError, false);
}

// Moves may overshoot the users on the page; the clamp at the end corrects them. kFileChanged
// falls to the default case, and the loop in run() then reads the file again.
void Editor::main_key(int16_t k) {
  switch (k) {
    case screen::kKeyUp: line_ = line_ == 0 ? kPageUsers - 1 : line_ - 1; break;
    case screen::kKeyDown: line_ = line_ >= last_line() ? 0 : line_ + 1; break;
    case screen::kKeyHome: line_ = 0; break;
    case screen::kKeyEnd: line_ = kPageUsers - 1; break;
    case screen::kKeyPgUp:
      if (page_ > 0) --page_;
      read_page();
      break;
    case screen::kKeyPgDn:
      if (page_ < count_ / kPageUsers) ++page_;
      read_page();
      break;
    case screen::kKeyEnter:
    case kKeySpace:
      edit();
      // Read at once rather than left to run(), so that the clamp below works with the new count.
      read_page();
      break;
    case kKeyAltD:
      delete_user();
      read_page();
      break;
    case kKeyAltP: print(); break;
    case kKeyF10: leave_ = message(kExitQuestion, true) == 'Y'; break;
    default: break;
  }
  clamp_selection();
}

EditorEnd Editor::run() {
  highlight_ = screen::monochrome_display() ? kUnderline : kBright;
  open_windows();
  EditorEnd end = EditorEnd::Exit;
  try {
    draw_help();
    while (!leave_) {
      // The host may have written the file since the last key, or while the list waited for one:
      // show it as it is now.
      read_page();
      clamp_selection();
      draw_list();
      // On END an empty record is shown; the defaults of a new user appear only when the form
      // opens.
      show_record(on_user() ? users_[line_] : UserRecord{});
      screen::hide_cursor();
      main_key(key(true));
    }
  } catch (const Stop& stop) {
    end = stop.end;
  }
  // Reached both after a normal exit and after a Stop, so the screen is cleared either way.
  close_windows();
  return end;
}

}  // namespace

EditorEnd run_editor(GatekeepFile& file, const std::function<std::unique_ptr<PrinterSink>()>& open_printer) {
  Editor editor(file, open_printer);
  return editor.run();
}

}  // namespace quorin::security
