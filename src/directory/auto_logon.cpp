/*
 * Plays a stored logon script on a connected line: for each row played it waits for the remote
 * system's text, then types the row's answer. run_automatic_logon calls wait_for_text and
 * send_response in turn and stops at the first result other than kLogonDone. Both helpers decode
 * private copies, so the record keeps its caret notation for the notice. The wait empties the
 * shared received history first, so text left from an earlier row cannot match.
 */
#include "directory/auto_logon.h"

#include <cstdio>
#include <cstring>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/text_match.h"
#include "directory/dialer.h"
#include "directory/directory_file.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "serial/timers.h"

namespace quorin::directory {
namespace {

constexpr const char* kCanceledNotice = "AUTOMATIC LOGON CANCELED   (Type any key to continue)";
constexpr const char* kMissingNotice = "FAILED TO RECEIVE STRING:\"%s\" (Type any key to continue)";

constexpr char kLineFeed = 0x0A;
// The history keeps this much when full: more than the longest remote text.
constexpr size_t kHistoryKeep = 8;
// A pause of 0 units lasts until the next clock tick, which paces the answer.
constexpr uint16_t kNextTick = 0;



screen::Window& dialog_window() { return screen::dialog_state().dialog_window; }

bool esc_typed() { return screen::read_key() == screen::kKeyEsc; }

// Reads at most N - 1 characters, so a source field without a NUL is not overrun and the copy
// still ends in one.
template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  const size_t len = strnlen(src, N - 1);
  std::memcpy(dst, src, len);
  dst[len] = '\0';
}

}  // namespace

int wait_for_text(const char* remote_message, uint16_t first_units, uint16_t next_units) {
  const bool at_once = remote_message[0] == kMatchAtOnce;
  if (at_once) ++remote_message;
  if (remote_message[0] == '\0') return kLogonDone;

  char target[kRemoteSize];
  copy_text(target, remote_message);
  core::decode_caret_notation(target);
  core::ReceivedHistory& history = core::received_history();
  history.clear();

  // A remote system that hangs up sends nothing more: no need to wait out the limits.
  const bool carrier_was_up = serial::line_state().carrier_state != 0;
  bool found = false;
  serial::set_deadline(first_units);
  for (;;) {
    if (serial::deadline_passed() != 0) break;
    if (esc_typed()) return kLogonCanceled;
    if (carrier_was_up && serial::line_state().carrier_state == 0) break;
    const int received = serial::receive_char();
    if (received == 0) continue;
    const char ch = static_cast<char>(received);
    screen::window_putc(static_cast<uint8_t>(ch), dialog_window());
    // The text has been seen: later characters are shown and restart the quiet time but are not
    // matched again, and the loop ends through the deadline, the carrier or ESC.
    if (found) {
      serial::set_deadline(kQuietUnits);
      continue;
    }
    // With line feeds left out, CR LF from the remote system matches a target that holds just the
    // CR.
    if (ch != kLineFeed) core::add_to_history(history, ch, kHistoryKeep);
    if (core::match_tail(target, history)) {
      found = true;
      if (at_once) break;
      serial::set_deadline(kQuietUnits);
    } else {
      // The first character swaps the long first limit for the shorter one, by default 450 units
      // for 150, and further unmatched characters restart it.
      serial::set_deadline(next_units);
    }
  }
  return found ? kLogonDone : kLogonTextMissing;
}

int send_response(const char* local_response) {
  char work[kLocalSize];
  copy_text(work, local_response);
  core::decode_caret_notation(work);
  for (const char* p = work; *p != '\0'; ++p) {
    if (*p == kPauseMark) {
      serial::pause(kTildePauseUnits);
      continue;
    }
    if (esc_typed()) return kLogonCanceled;
    core::show_status_word(serial::kWordLogon);
    serial::pause(kNextTick);
    const auto byte = static_cast<uint8_t>(*p);
    serial::send_char(byte);
    if (core::active_settings().local_echo != 0) screen::window_putc(byte, dialog_window());
  }
  return kLogonDone;
}

int run_automatic_logon() {
  serial::carrier_watch();
  core::show_status_word(serial::kWordLogon);

  // A private copy made safe: a record changed in memory cannot send the loop past its rows.
  LogonRecord record = directory_state().logon;
  sanitise_logon(record);

  int result = kLogonDone;
  const char* awaited = "";
  for (int row = 0; row <= last_row(record) && result == kLogonDone; ++row) {
    awaited = record.remote_message[row];
    result = wait_for_text(awaited);
    if (result == kLogonDone) result = send_response(record.local_response[row]);
  }
  // Past this point both failures end as kLogonCanceled; they differ only in the notice shown.
  if (result == kLogonDone) return kLogonDone;

  if (result == kLogonTextMissing) {
    if (awaited[0] == kMatchAtOnce) ++awaited;
    // The literal is the notice without its %s, so adding kRemoteSize leaves room for the longest
    // awaited text.
    char notice[sizeof "FAILED TO RECEIVE STRING:\"\" (Type any key to continue)" + kRemoteSize];
    std::snprintf(notice, sizeof notice, kMissingNotice, awaited);
    screen::show_notice(notice);
  } else {
    screen::show_notice(kCanceledNotice);
  }
  failure_tune();
  screen::wait_any_key();
  screen::close_notice();
  return kLogonCanceled;
}

}  // namespace quorin::directory
