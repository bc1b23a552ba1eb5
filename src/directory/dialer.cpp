/*
 * Turns the words of a dial command into one modem command line, sends it and follows the call
 * until it connects, fails or is given up. dial_command saves the active settings, builds the text
 * and calls dial_number, which reads the logon record, dials through dial_with_redial and then
 * plays the logon. Each attempt is one dial_and_wait, which reads the modem's numeric answers.
 * Naming an entry loads its settings over the active ones, so a failure has to put the saved ones
 * back. The chosen entry, the logon result and the failure word travel between these steps in
 * g_state.
 */
#include "directory/dialer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/command_line.h"
#include "core/config_file.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "core/settings_tables.h"
#include "directory/auto_logon.h"
#include "directory/directory_file.h"
#include "directory/photo_logon.h"
#include "platform/ascii.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "serial/timers.h"
#include "terminal/ansi_keys.h"
#include "terminal/capture.h"
#include "terminal/terminal_loop.h"

namespace quorin::directory {

namespace {

using core::CommandStatus;
using core::kStatusBadParameter;
using core::kStatusDone;
using core::kStatusFailed;

constexpr const char* kNameNotFound = "\nName not found in\n current directory!";
constexpr const char* kCancelHint = "\n\nDepress the 'ESCape' key to cancel.\n\n";
constexpr const char* kRedialing = "*** Redialing ***";
// Echo off, numeric result codes, result codes on. dial_and_wait understands digits followed by a
// CR only, so it depends on this having been sent.
constexpr const char* kModemQuiet = "ATE0V0Q0\r";

constexpr uint16_t kDialPulse = 0;
constexpr uint16_t kDialTone = 1;
constexpr uint16_t kDialHunt = 2;
constexpr uint16_t kRedialYes = 1;
constexpr int kRedialAttempts = 10;
constexpr int kWaitCdRegister = 7;
constexpr size_t kCaptureNameLength = 8;
constexpr size_t kCallNumberMax = 59;
constexpr uint16_t kCarrierSettleUnits = 6;
constexpr size_t kCodeDigitsMax = 3;

DialerState g_state;

core::CommSettings& active() { return core::active_settings(); }

// HUNT gives no letter, which leaves the dialling method to the modem; dial_command puts "X4"
// before the D for it instead.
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

// Compares names without regard to case and skips entries with no name. Where two entries share a
// name, the one with the lower index is taken.
int find_entry(const char* name) {
  const std::string wanted = upper(name);
  const DirectoryState& d = directory_state();
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (d.entries[i].name[0] != '\0' && upper(d.entries[i].name) == wanted) return static_cast<int>(i);
  }
  return -1;
}

// The settings must be loaded before apply_settings, which works on the active ones. The Backspace
// choice is kept apart from them and so is restored by itself.
void restore_pre_dial_settings() {
  core::load_settings(g_state.pre_dial);
  terminal::key_send_state().call_backspace = g_state.pre_dial_backspace;
  core::apply_settings();
}

// The CONNECT result codes and the bit-rate index each announces.
struct ConnectCode {
  int code;
  uint16_t rate;
};
// Code 10 gives index 6, "2400" in kBitRateTexts, and code 1 gives index 2, "300". No row may use
// index 0, because connect_rate returns 0 for a code that is not a CONNECT.
constexpr ConnectCode kConnectCodes[] = {{1, 2}, {5, 5}, {9, 4}, {10, 6}, {13, 7}, {14, 8}, {15, 9}};

// Codes that end an attempt: no connection (try again) or a failure with its status word.
constexpr int kNoCarrier = 3;
constexpr int kBusy = 7;
constexpr int kNoAnswer = 8;
constexpr int kError = 4;
constexpr int kNoDialTone = 6;
constexpr int kVoice = 12;


// A setting's value text without its line feed.
std::string value_text(core::ValueTable table, uint16_t index) {
  std::string s = index < table.size() ? table[index] : "?";
  std::erase(s, '\n');
  return s;
}

screen::Window& dialog() { return screen::dialog_state().dialog_window; }

// The number text of words 1 on, or false when a name is unknown (the user was told) or the
// text would not fit. `hunt` follows the active settings, then the last entry named.
enum class Built { Ok, UnknownName, TooLong };

// Works through the words in order, and an entry changes the active settings as it is met, so
// later words use that entry's dial type. With several entries the last one supplies the capture
// name, the log name and the selected entry. UnknownName and TooLong can come back after settings
// were already loaded, so the caller has to restore them.
Built build_number_text(const core::CommandWords& w, std::string& number, std::string& capture_name, bool& hunt) {
  bool after_quoted = false;
  hunt = active().dial_type == kDialHunt;
  for (uint16_t i = 1; i < w.count; ++i) {
    const char* word = w.words[i];
    if (screen::is_digit(static_cast<uint8_t>(word[0]))) {
      // A number after quoted modem text needs a dial command of its own: with tone dialling, the
      // words "M0" (quoted) and 5551234 give M0DT5551234.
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
      if (index < 0) return Built::UnknownName;
      DirectoryEntry& e = directory_state().entries[index];
      // An entry whose port is the default keeps the port in use before it was loaded, so the port
      // is noted first.
      const uint16_t port = active().comm_port;
      load_entry_settings(index);
      terminal::key_send_state().call_backspace = entry_backspace(index);
      if (active().comm_port == kDefaultPort) active().comm_port = port;
      core::apply_settings();
      hunt = active().dial_type == kDialHunt;
      if (after_quoted) number += "D";
      number += dial_letter(active().dial_type);
      number += e.number;
      after_quoted = false;
      capture_name.assign(e.name, std::min(std::strlen(e.name), kCaptureNameLength));
      serial::CallLogRecord& record = serial::line_state().call_record;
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
    if (static_cast<uint8_t>(c) > ' ' && std::strchr("\\/:.*?", c) == nullptr) base.push_back(c);
  }
  return base.empty() ? terminal::kDefaultCaptureName : base + ".SAV";
}

// Needs the entry's settings already loaded, since save_file is read from the active ones. A
// capture that is already open is left running, and when open_capture returns 0 the setting is
// switched off so the status line does not show a capture.
void open_capture_for_call(const std::string& capture_name) {
  const std::string file = capture_file_name(capture_name);
  if (active().save_file == 0 || terminal::capture_state().open) return;
  if (terminal::open_capture(file.c_str(), "") == 0) {
    active().save_file = 0;
    core::draw_status_line();
  }
}

}  // namespace

DialerState& dialer_state() { return g_state; }
void reset_dialer_state() { g_state = DialerState{}; }

CommandStatus dial_command(const core::CommandWords& words) {
  if (serial::line_state().carrier_state != 0) serial::hang_up();
  g_state.selected_entry = kNoEntry;
  g_state.pre_dial = active();
  // Saved before the reset below, otherwise restore_pre_dial_settings would have nothing to put
  // back.
  g_state.pre_dial_backspace = terminal::key_send_state().call_backspace;
  // A number dialed without an entry sends what the settings say.
  terminal::key_send_state().call_backspace.reset();
  if (words.count < 2) return kStatusBadParameter;

  std::string number;
  std::string capture_name;
  bool hunt = false;
  switch (build_number_text(words, number, capture_name, hunt)) {
    case Built::UnknownName:
      restore_pre_dial_settings();
      core::ask(kNameNotFound);
      return kStatusFailed;
    case Built::TooLong:
      restore_pre_dial_settings();
      return kStatusBadParameter;
    case Built::Ok:
      break;
  }
  const std::string dial_text = std::string("AT") + (hunt ? "X4D" : "D") + number;
  // The prefix counts towards the limit too: three characters for "ATD" leave 97 for the number,
  // and five for "ATX4D" leave 95.
  if (dial_text.size() > kDialTextMax) {
    restore_pre_dial_settings();
    return kStatusBadParameter;
  }

  open_capture_for_call(capture_name);

  screen::Window& w = dialog();
  screen::window_define(w, 2, 20, 0, 79, &screen::box_double);
  screen::window_open(w);
  screen::hide_cursor();
  serial::CallLogRecord& record = serial::line_state().call_record;
  std::snprintf(record.number, kCallNumberMax + 1, "%s", number.c_str());
  // The port is still the default only when the one in use before was the default as well; the
  // configured port then takes its place before anything is sent.
  if (active().comm_port == kDefaultPort) {
    active().comm_port = core::config().default_settings.comm_port;
    core::apply_settings();
  }

  // Both start values matter. A call without a logon must count as logged on, and a failure for
  // which dial_and_wait sets no word, such as ESC or the last redial used up, shows as canceled.
  g_state.logon_result = kStatusDone;
  g_state.failure_word = serial::kWordCanceled;
  terminal::tell_line_emulation();
  const int r = dial_number(words.line, dial_text.c_str());
  screen::window_close(w);

  if (r != kStatusDone) {
    // Cleared before hanging up, so that afterwards it tells whether the modem still has to be
    // initialised here. The old settings come back last, because the hang-up must use the port
    // that was dialled on.
    serial::line_state().modem_reinitialised = false;
    core::show_status_word(g_state.failure_word);
    serial::pause_and_flush(10);
    serial::hang_up();
    if (!serial::line_state().modem_reinitialised) serial::init_modem();
    restore_pre_dial_settings();
  } else {
    screen::window_clear(terminal::terminal_window());
  }
  core::draw_status_line();
  // A failed logon on a connected call has r at kStatusDone and logon_result at another value, so
  // the command reports failure although the line stays up and the entry's settings stay active.
  return static_cast<CommandStatus>(r == g_state.logon_result ? r : kStatusFailed);
}

int dial_number(const char* typed_line, const char* dial_text) {
  screen::Window& w = dialog();
  char text[2 * kDialTextMax + 40];
  const int selected = g_state.selected_entry;
  if (selected != kNoEntry) {
    const size_t typed = std::strlen(typed_line);
    // Skips the five characters of "DIAL " or "CALL ", so "DIAL BBS" shows "BBS". A line too long
    // for the buffer is cut.
    std::snprintf(text, sizeof text, "Calling: %s\n  Using: %s\n\n", typed > 5 ? typed_line + 5 : "", dial_text);
  } else {
    std::snprintf(text, sizeof text, "Dialing: %s\n\n", dial_text);
  }
  screen::window_puts_all(text, w);
  if (active().show_more != 0) {
    const core::CommSettings& s = active();
    const std::string shown = "[" + value_text(core::kEmulationTexts, s.emulation) + "," +
                              value_text(core::kPortTexts, s.comm_port) + "," +
                              value_text(core::kBitRateTexts, s.bit_rate) + "," +
                              value_text(core::kParityTexts, s.parity) + "," +
                              value_text(core::kWordLengthTexts, s.word_length) + "," +
                              value_text(core::kStopBitTexts, s.stop_bits) + "]";
    screen::window_puts_all(shown.c_str(), w);
  }
  screen::window_puts_all(kCancelHint, w);
  const std::string with_cr = std::string(dial_text) + "\r";

  int r = kStatusFailed;
  const DirectoryEntry* entry =
      selected != kNoEntry ? &directory_state().entries[selected] : nullptr;
  // The logon record is read before dialling, so an unreadable one ends the command without
  // placing a call. The record stays in directory_state().logon, where run_automatic_logon finds
  // it.
  if (entry != nullptr && entry->has_logon != 0 && read_logon(selected) == 0) {
    r = kStatusFailed;
  } else {
    r = dial_with_redial(with_cr.c_str());
  }
  if (r == kStatusDone && entry != nullptr) {
    // A photo logon takes precedence over the row-by-row one and leaves logon_result as it was.
    if (entry->photo_logon == kPhotoLogonOn) {
      run_photo_logon(selected);
    } else if (entry->has_logon != 0) {
      g_state.logon_result = run_automatic_logon();
    }
  }
  // A call that connected but whose logon failed gets neither tune.
  if (r == kStatusDone && g_state.logon_result == kStatusDone) connect_tune();
  if (r != kStatusDone) failure_tune();
  return r;
}

// Makes one attempt, or up to ten with redial on. Only TryAgain goes round again; Connected and
// Failed return at once.
int dial_with_redial(const char* dial_text) {
  int attempts = active().redial == kRedialYes ? kRedialAttempts : 1;
  int shown = 1;
  serial::send_char(platform::ascii::kCr);
  serial::pause_and_flush(5);
  for (; attempts > 0; --attempts) {
    core::show_status_word(serial::kWordDialing);
    if (serial::modem_command(kModemQuiet) == 0) return kStatusFailed;
    serial::pause(4);
    // Register S7 is how long the modem itself waits for a carrier. It is set anew for each
    // attempt, before the dial text goes out.
    serial::set_s_register(kWaitCdRegister, active().wait_cd_seconds);
    serial::pause(4);
    switch (dial_and_wait(dial_text)) {
      case DialOutcome::Connected:
        return kStatusDone;
      case DialOutcome::Failed:
        return kStatusFailed;
      case DialOutcome::TryAgain:
        break;
    }
    if (active().redial == kRedialYes) {
      core::show_status_word(serial::kWordRedial);
      // The wait counts ten units to a second, so 61 seconds is 610 units. A result of 0 means the
      // wait was broken off and ends the redialling.
      if (serial::pause_abortable(static_cast<uint16_t>(active().dial_wait_seconds * 10)) == 0) return kStatusFailed;
      if (shown == 1) screen::window_puts_all(kRedialing, dialog());
      char number[16];
      std::snprintf(number, sizeof number, " %2d", shown++);
      screen::window_puts_all(number, dialog());
    }
  }
  return kStatusFailed;
}

DialOutcome dial_and_wait(const char* dial_text) {
  serial::LineState& ls = serial::line_state();
  serial::send_string(dial_text);
  // Drops what arrived before now, so that an earlier answer is not taken for the result of this
  // call.
  if (driver::Driver* d = core::program_state().driver) d->flush_receive();
  core::show_status_word(serial::kWordWaiting);
  // Only a carrier that rises after this point counts as the connection.
  ls.carrier_at_start = ls.carrier_state;
  // Ten seconds more than the modem's own limit, so its result code normally comes first: 61
  // seconds gives 710 units.
  serial::set_deadline(static_cast<uint16_t>(active().wait_cd_seconds * 10 + 100));
  char digits[kCodeDigitsMax + 1] = {};
  size_t held = 0;
  int code = -1;
  bool carrier_came = false;
  DialOutcome outcome = DialOutcome::Connected;
  for (;;) {
    if (connect_rate(code) != 0) break;
    if (screen::read_key() == screen::kKeyEsc) return DialOutcome::Failed;
    const bool carrier_now = ls.carrier_state != 0 && ls.carrier_at_start == 0;
    if (carrier_now && !carrier_came) {
      carrier_came = true;
      // The carrier can rise before the CONNECT code has been read. This short deadline replaces
      // the long one and gives the code time to arrive; if none does, the call counts as connected
      // with its speed unknown.
      serial::set_deadline(kCarrierSettleUnits);
    } else if (carrier_came && serial::deadline_passed()) {
      break;
    }
    if (!carrier_came && serial::deadline_passed()) {
      serial::hang_up();
      outcome = DialOutcome::TryAgain;
      break;
    }
    const int c = serial::receive_char();
    if (c == platform::ascii::kCr) {
      // Digits become a code only at the CR: "10" and a CR give 10, a CR alone gives 0, which
      // matches nothing. Any other character clears the digits, and those past the third are
      // ignored.
      code = held == 0 ? 0 : std::atoi(digits);
      held = 0;
      digits[0] = '\0';
    } else if (c >= '0' && c <= '9') {
      if (held < kCodeDigitsMax) {
        digits[held++] = static_cast<char>(c);
        digits[held] = '\0';
      }
    } else if (c != 0) {
      held = 0;
      digits[0] = '\0';
    }
    if (code == kNoCarrier || code == kBusy || code == kNoAnswer) {
      outcome = DialOutcome::TryAgain;
      break;
    }
    if (code == kError || code == kNoDialTone || code == kVoice) {
      g_state.failure_word = code == kError ? serial::kWordDialError : code == kNoDialTone ? serial::kWordNoTone : serial::kWordVoice;
      return DialOutcome::Failed;
    }
  }
  const uint16_t rate = outcome == DialOutcome::Connected ? connect_rate(code) : 0;
  // The line and the active settings must both follow the speed the modem announced, or the two
  // ends would run at different rates.
  if (rate != 0) {
    if (driver::Driver* d = core::program_state().driver) d->set_bit_rate(static_cast<uint8_t>(rate));
    active().bit_rate = rate;
  }
  serial::pause(4);
  // The modem's result has been read up to its CR; what follows is the host's, which may greet
  // the moment it answers (a banner, "login:"), and stays for the logon or the terminal. Without
  // a result code there is no telling the modem's text from the host's, so all of it goes.
  if (rate == 0) {
    if (driver::Driver* d = core::program_state().driver) d->flush_receive();
  }
  return outcome;
}

void connect_tune() {
  for (uint32_t hz : {2000u, 1000u, 1500u, 1000u}) screen::tone(hz, 100);
}

void failure_tune() {
  screen::tone(180, 250);
  screen::tone(115, 400);
}

uint16_t connect_rate(int code) {
  for (const ConnectCode& c : kConnectCodes) {
    if (c.code == code) return c.rate;
  }
  return 0;
}

}  // namespace quorin::directory
