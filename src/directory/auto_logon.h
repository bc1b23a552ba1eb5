// The automatic logon: after a call has connected, the entry's logon sequence is played row by
// row — wait for the remote system's text, send the answer.
#pragma once

#include <cstdint>

namespace quorin::directory {

// Results (the command statuses the dialer passes on).
inline constexpr int kLogonDone = 2;
inline constexpr int kLogonTextMissing = 4;
inline constexpr int kLogonCanceled = 8;

// Time units allowed for the first character of a remote text, and after each further one.
inline constexpr uint16_t kFirstCharUnits = 450;
inline constexpr uint16_t kNextCharUnits = 150;
// A text awaited without a leading "|" counts once the line has then been quiet this long.
inline constexpr uint16_t kQuietUnits = 4;
// What each "~" in a response waits.
inline constexpr uint16_t kTildePauseUnits = 10;

inline constexpr char kMatchAtOnce = '|';
inline constexpr char kPauseMark = '~';

// Plays rows 0..last_row of the loaded logon record (directory_state().logon): 2 when every row
// was played; otherwise the user is told why and has pressed a key, and the result is 8.
int run_automatic_logon();

// One row's wait. `remote_message` is in caret notation, with an optional leading "|"; received
// characters are shown in the dialog window. 2 found (or nothing to wait for), 4 not received
// in time, 8 ESC.
int wait_for_text(const char* remote_message, uint16_t first_units = kFirstCharUnits,
                  uint16_t next_units = kNextCharUnits);

// One row's answer, in caret notation; "~" pauses instead of being sent. 2 sent, 8 ESC.
int send_response(const char* local_response);

}  // namespace quorin::directory
