/*
 * Turns the words of a dial command into modem text, dials it and reads numeric result codes until
 * the call connects, fails or runs out of attempts. dial_command saves the active settings first,
 * because naming a directory entry loads that entry's settings over them; a failed dial puts them
 * back, a connected one keeps them. dial_number shows the call and runs the logon,
 * dial_with_redial repeats the attempt and dial_and_wait makes one. The chosen entry, the logon
 * result and the failure word pass between these steps in g_state, so they must be set before
 * dial_number runs.
 */
#include "serial/dialer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "directory/auto_logon.h"
#include "directory/directory_file.h"
#include "directory/photo_logon.h"
#include "screen/command_line.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "serial/timers.h"
#include "shell/config_file.h"
#include "shell/settings_tables.h"
#include "shell/ui_hooks.h"
#include "terminal/capture.h"
#include "terminal/terminal_loop.h"

namespace quorin::serial {

namespace {

using commands::CommandStatus;
using commands::kStatusBadParameter;
using commands::kStatusDone;
using commands::kStatusFailed;

constexpr const char* kNameNotFound = "\nName not found in\n current directory!";
constexpr const char* kCancelHint = "\n\nDepress the 'ESCape' key to cancel.\n\n";
constexpr const char* kRedialing = "*** Redialing ***";
// Echo off, numeric result codes, codes not suppressed: dial_and_wait understands only digits
// ended by a CR.
constexpr const char* kModemQuiet = "ATE0V0Q0\r";

constexpr uint16_t kDialPulse = 0;
constexpr uint16_t kDialTone = 1;
constexpr uint16_t kDialHunt = 2;
constexpr uint16_t kRedialYes = 1;
constexpr int kRedialAttempts = 10;
constexpr int kWaitCdRegister = 7;
constexpr size_t kCaptureNameLength = 8;
constexpr size_t kCallNumberMax = 59;
// Deadlines count tenths of a second, so this leaves 0.6 s after the carrier for a CONNECT code to
// arrive.
constexpr uint16_t kCarrierSettleUnits = 6;
constexpr size_t kCodeDigitsMax = 3;

DialerState g_state;

shell::CommSettings& active() { return shell::active_settings(); }

void draw_status_line() {
  if (const auto& f = shell::ui_hooks().draw_status_line) f();
}
void show_status_word(int index) {
  if (const auto& f = shell::ui_hooks().show_status_word) f(index);
}

// Hunt dialing gets no letter here; dial_command puts X4 before the D instead.
const char* dial_letter(uint16_t dial_type) {
  switch (dial_type) {
    case kDialPulse:
      return "P";
    case kDialTone:
      return "T";
    default:
      return "";
  }
}

std::string upper(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(screen::upper_case(static_cast<uint8_t>(c)));
  return s;
}

// Compares whole names without regard to case, and the first match wins. Unused slots are skipped,
// so an empty word matches nothing.
int find_entry(const char* name) {
  const std::string wanted = upper(name);
  const directory::DirectoryState& d = directory::directory_state();
  for (size_t i = 0; i < directory::kEntryCount; ++i) {
    if (d.entries[i].name[0] != '\0' && upper(d.entries[i].name) == wanted) return static_cast<int>(i);
  }
  return -1;
}

void restore_pre_dial_settings() {
  shell::load_settings(g_state.pre_dial);
  shell::apply_settings();
}

// The CONNECT result codes and the bit-rate index each announces.
struct ConnectCode {
  int code;
  uint16_t rate;
};
// No rate here may be 0, because connect_rate returns 0 for a code that is not a CONNECT. Code 10,
// for example, gives index 6.
constexpr ConnectCode kConnectCodes[] = {{1, 2}, {5, 5}, {9, 4}, {10, 6}, {13, 7}, {14, 8}, {15, 9}};

// Codes that end an attempt: no connection (try again) or a failure with its status word.
constexpr int kNoCarrier = 3;
constexpr int kBusy = 7;
constexpr int kNoAnswer = 8;
constexpr int kError = 4;
constexpr int kNoDialTone = 6;
constexpr int kVoice = 12;

// The bit-rate index a CONNECT code announces; 0 for every other code.
uint16_t connect_rate(int code) {
  for (const ConnectCode& c : kConnectCodes) {
    if (c.code == code) return c.rate;
  }
  return 0;
}

// A setting's value text without its line feed.
std::string value_text(shell::ValueTable table, uint16_t index) {
  std::string s = index < table.size() ? table[index] : "?";
  std::erase(s, '\n');
  return s;
}

screen::Window& dialog() { return screen::dialog_state().dialog_window; }

// The number text of words 1 on, or false when a name is unknown (the user was told) or the
// text would not fit. `hunt` follows the active settings, then the last entry named.
enum class Built { Ok, UnknownName, TooLong };

Built build_number_text(std::string& number, std::string& capture_name, bool& hunt) {
  const commands::CommandWords& w = commands::command_words();
  bool after_quoted = false;
  hunt = active().dial_type == kDialHunt;
  for (uint16_t i = 1; i < w.count; ++i) {
    const char* word = w.words[i];
    if (screen::is_digit(static_cast<uint8_t>(word[0]))) {
      // Quoted text needs a new dial command after it: with tone dialing, the words "9," and 123
      // give 9,DT123.
      if (after_quoted) number += "D";
      number += dial_letter(active().dial_type);
      number += word;
      after_quoted = false;
    } else if (word[0] == '"') {
      // Modem text between the quotes; a lone quote or "" is empty text.
      const size_t length = std::strlen(word);
      if (length > 2) number.append(word + 1, length - 2);
      after_quoted = true;
    } else {
      const int index = find_entry(word);
      // Entries named earlier in the command have already loaded their settings, so the caller has
      // to restore the old ones.
      if (index < 0) return Built::UnknownName;
      directory::DirectoryEntry& e = directory::directory_state().entries[index];
      // Read before the entry's settings replace it: an entry set to the default port keeps the
      // port in use until now.
      const uint16_t port = active().comm_port;
      directory::load_entry_settings(index);
      if (active().comm_port == directory::kDefaultPort) active().comm_port = port;
      shell::apply_settings();
      hunt = active().dial_type == kDialHunt;
      if (after_quoted) number += "D";
      number += dial_letter(active().dial_type);
      number += e.number;
      after_quoted = false;
      capture_name.assign(e.name, std::min(std::strlen(e.name), kCaptureNameLength));
      CallLogRecord& record = line_state().call_record;
      std::snprintf(record.name, sizeof record.name, "%s", e.name);
      g_state.selected_entry = index;
    }
    if (number.size() > kDialTextMax) return Built::TooLong;
  }
  return Built::Ok;
}

// The entry's name as a file name in the current directory: characters that would name another
// drive or folder, or a second extension, are left out.
std::string capture_file_name(const std::string& capture_name) {
  std::string base;
  for (char c : upper(capture_name.c_str())) {
    // Spaces and control characters go too: "b.b:s 1" becomes BBS1.SAV.
    if (static_cast<uint8_t>(c) > ' ' && std::strchr("\\/:.*?", c) == nullptr) base.push_back(c);
  }
  return base.empty() ? terminal::kDefaultCaptureName : base + ".SAV";
}

void open_capture_for_call(const std::string& capture_name) {
  const std::string file = capture_file_name(capture_name);
  if (active().save_file == 0 || terminal::capture_state().open) return;
  if (terminal::open_capture(file.c_str(), "") == 0) {
    active().save_file = 0;
    draw_status_line();
  }
}

}  // namespace

DialerState& dialer_state() { return g_state; }
void reset_dialer_state() { g_state = DialerState{}; }

CommandStatus dial_command() {
  // hang_up runs the carrier watch, which can log the old call while the record still holds its
  // name and number; both are overwritten further down.
  if (line_state().carrier_state != 0) hang_up();
  g_state.selected_entry = kNoEntry;
  g_state.pre_dial = active();
  if (commands::command_words().count < 2) return kStatusBadParameter;

  std::string number;
  std::string capture_name;
  bool hunt = false;
  switch (build_number_text(number, capture_name, hunt)) {
    case Built::UnknownName:
      restore_pre_dial_settings();
      if (const auto& ask = shell::ui_hooks().ask) ask(kNameNotFound);
      return kStatusFailed;
    case Built::TooLong:
      restore_pre_dial_settings();
      return kStatusBadParameter;
    case Built::Ok:
      break;
  }
  const std::string dial_text = std::string("AT") + (hunt ? "X4D" : "D") + number;
  // The prefix adds three characters, or five when hunting, so a number that just fitted on its
  // own can be too long here.
  if (dial_text.size() > kDialTextMax) {
    restore_pre_dial_settings();
    return kStatusBadParameter;
  }

  open_capture_for_call(capture_name);

  screen::Window& w = dialog();
  screen::window_define(w, 2, 20, 0, 79, &screen::box_double);
  screen::window_open(w);
  screen::hide_cursor();
  CallLogRecord& record = line_state().call_record;
  std::snprintf(record.number, kCallNumberMax + 1, "%s", number.c_str());
  if (active().comm_port == directory::kDefaultPort) {
    active().comm_port = shell::config().default_settings.comm_port;
    shell::apply_settings();
  }

  // Defaults for what later steps may leave unset: without an automatic logon the result stays
  // done, and a failure with no word of its own, such as ESC, shows as canceled.
  g_state.logon_result = kStatusDone;
  g_state.failure_word = kWordCanceled;
  const int r = dial_number(dial_text.c_str());
  screen::window_close(w);

  if (r != kStatusDone) {
    // If hang_up makes the carrier drop, the watch already runs init_modem and sets this flag.
    // Clearing it first shows whether the set-up below is still needed, so it is not done twice.
    line_state().modem_reinitialised = false;
    show_status_word(g_state.failure_word);
    pause_and_flush(10);
    hang_up();
    if (!line_state().modem_reinitialised) init_modem();
    restore_pre_dial_settings();
  } else {
    screen::window_clear(terminal::terminal_window());
  }
  draw_status_line();
  // A connected call whose logon failed also reports failure, although the dialed settings stay in
  // force.
  return static_cast<CommandStatus>(r == g_state.logon_result ? r : kStatusFailed);
}

int dial_number(const char* dial_text) {
  screen::Window& w = dialog();
  char text[2 * kDialTextMax + 40];
  const int selected = g_state.selected_entry;
  if (selected != kNoEntry) {
    const size_t typed = std::strlen(screen::command_line);
    std::snprintf(text, sizeof text, "Calling: %s\n  Using: %s\n\n", typed > 5 ? screen::command_line + 5 : "",
                  dial_text);
  } else {
    std::snprintf(text, sizeof text, "Dialing: %s\n\n", dial_text);
  }
  screen::window_puts_all(text, w);
  if (active().show_more != 0) {
    const shell::CommSettings& s = active();
    const std::string shown = "[" + value_text(shell::kEmulationTexts, s.emulation) + "," +
                              value_text(shell::kPortTexts, s.comm_port) + "," +
                              value_text(shell::kBitRateTexts, s.bit_rate) + "," +
                              value_text(shell::kParityTexts, s.parity) + "," +
                              value_text(shell::kWordLengthTexts, s.word_length) + "," +
                              value_text(shell::kStopBitTexts, s.stop_bits) + "]";
    screen::window_puts_all(shown.c_str(), w);
  }
  screen::window_puts_all(kCancelHint, w);
  const std::string with_cr = std::string(dial_text) + "\r";

  int r = kStatusFailed;
  const directory::DirectoryEntry* entry =
      selected != kNoEntry ? &directory::directory_state().entries[selected] : nullptr;
  // The logon is read before dialing, so when read_logon gives 0 the dial fails without a call
  // being made.
  if (entry != nullptr && entry->has_logon != 0 && directory::read_logon(selected) == 0) {
    r = kStatusFailed;
  } else {
    r = dial_with_redial(with_cr.c_str());
  }
  // The photo logon takes precedence when an entry has both, and only the automatic logon's return
  // value is stored.
  if (r == kStatusDone && entry != nullptr) {
    if (entry->photo_logon == directory::kPhotoLogonOn) {
      directory::run_photo_logon(selected);
    } else if (entry->has_logon != 0) {
      g_state.logon_result = directory::run_automatic_logon();
    }
  }
  if (r == kStatusDone && g_state.logon_result == kStatusDone) connect_tune();
  if (r != kStatusDone) failure_tune();
  return r;
}

int dial_with_redial(const char* dial_text) {
  int attempts = active().redial == kRedialYes ? kRedialAttempts : 1;
  int shown = 1;
  // The pause and flush drop any reply to this bare CR, which could otherwise be taken for the
  // answer to the first command.
  send_char(kCr);
  pause_and_flush(5);
  for (; attempts > 0; --attempts) {
    show_status_word(kWordDialing);
    if (modem_command(kModemQuiet) == 0) return kStatusFailed;
    pause(4);
    set_s_register(kWaitCdRegister, active().wait_cd_seconds);
    pause(4);
    switch (dial_and_wait(dial_text)) {
      case DialOutcome::Connected:
        return kStatusDone;
      case DialOutcome::Failed:
        return kStatusFailed;
      case DialOutcome::TryAgain:
        break;
    }
    if (active().redial == kRedialYes) {
      show_status_word(kWordRedial);
      // ESC during this wait gives up all remaining attempts, not just the next one.
      if (pause_abortable(static_cast<uint16_t>(active().dial_wait_seconds * 10)) == 0) return kStatusFailed;
      if (shown == 1) screen::window_puts_all(kRedialing, dialog());
      char number[16];
      std::snprintf(number, sizeof number, " %2d", shown++);
      screen::window_puts_all(number, dialog());
    }
  }
  return kStatusFailed;
}

DialOutcome dial_and_wait(const char* dial_text) {
  LineState& ls = line_state();
  send_string(dial_text);
  // Drops whatever came in while the text went out, so stray digits are not read as a result code.
  if (ls.driver != nullptr) ls.driver->flush_receive();
  show_status_word(kWordWaiting);
  ls.carrier_at_start = ls.carrier_state;
  // Ten seconds longer than the wait given to the modem in S7, so the modem can report NO CARRIER
  // first. A setting of 30 gives 30 * 10 + 100 = 400 tenths.
  set_deadline(static_cast<uint16_t>(active().wait_cd_seconds * 10 + 100));
  char digits[kCodeDigitsMax + 1] = {};
  size_t held = 0;
  // -1 matches no code before the first CR arrives; a bare CR gives 0, which is ignored as well.
  int code = -1;
  bool carrier_came = false;
  DialOutcome outcome = DialOutcome::Connected;
  for (;;) {
    if (connect_rate(code) != 0) break;
    // The key reader also runs the carrier watch, which updates carrier_state; nothing else in
    // this loop does while it waits.
    if (screen::read_key() == screen::kKeyEsc) return DialOutcome::Failed;
    const bool carrier_now = ls.carrier_state != 0 && ls.carrier_at_start == 0;
    // The carrier can be seen before the CONNECT code. The first sighting replaces the long
    // deadline with the short one, and when that passes the call counts as connected even without
    // a code.
    if (carrier_now && !carrier_came) {
      carrier_came = true;
      set_deadline(kCarrierSettleUnits);
    } else if (carrier_came && deadline_passed()) {
      break;
    }
    if (!carrier_came && deadline_passed()) {
      hang_up();
      outcome = DialOutcome::TryAgain;
      break;
    }
    // wait_char would overwrite the program's one deadline, on which this loop depends, so the
    // line is only polled.
    const int c = receive_char();
    if (c == kCr) {
      // The bytes '1', '0' and CR give code 10, and the next pass ends the loop at its top.
      code = held == 0 ? 0 : std::atoi(digits);
      held = 0;
      digits[0] = '\0';
    } else if (c >= '0' && c <= '9') {
      if (held < kCodeDigitsMax) {
        digits[held++] = static_cast<char>(c);
        digits[held] = '\0';
      }
    } else if (c != 0) {
      // Other text discards the digits held, but a 0 does not, since it may only mean that the
      // rest of the code is still on its way.
      held = 0;
      digits[0] = '\0';
    }
    if (code == kNoCarrier || code == kBusy || code == kNoAnswer) {
      outcome = DialOutcome::TryAgain;
      break;
    }
    if (code == kError || code == kNoDialTone || code == kVoice) {
      // These codes end the dial without a redial, and the word set here replaces the canceled
      // default.
      g_state.failure_word = code == kError ? kWordDialError : code == kNoDialTone ? kWordNoTone : kWordVoice;
      return DialOutcome::Failed;
    }
  }
  // A carrier without a CONNECT code leaves the bit rate unchanged.
  if (const uint16_t rate = connect_rate(code); rate != 0 && outcome == DialOutcome::Connected) {
    if (ls.driver != nullptr) ls.driver->set_bit_rate(static_cast<uint8_t>(rate));
    active().bit_rate = rate;
  }
  pause(4);
  if (ls.driver != nullptr) ls.driver->flush_receive();
  return outcome;
}

void connect_tune() {
  for (uint32_t hz : {2000u, 1000u, 1500u, 1000u}) screen::tone(hz, 100);
}

void failure_tune() {
  screen::tone(180, 250);
  screen::tone(115, 400);
}

}  // namespace quorin::serial
