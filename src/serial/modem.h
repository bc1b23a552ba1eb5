// The Hayes modem's set-up, hang-up and the exchange of one command with it, read back through
// numeric result codes.
#pragma once

namespace quorin::serial {

// Progress words on the status line, by index.
enum StatusWord : int {
  kWordReset = 0,
  kWordSetup = 1,
  kWordDialing = 2,
  kWordWaiting = 3,
  kWordHangup = 4,
  kWordPhoto = 5,
  kWordLogon = 6,
  kWordRedial = 7,
  kWordCanceled = 8,
  kWordEmulError = 9,
  kWordNoTone = 10,
  kWordVoice = 11,
  kWordDialError = 12,
};

// Drops DTR, and if the carrier stays, escapes to command mode and sends ATH0. Always 2 (the
// HANGUP command's status).
int hang_up();
// Sends the configured set-up string (held in caret notation) and sets modem_reinitialised.
void init_modem();
// -1 when the modem answers "0" CR (OK in numeric form), else 0 after flushing the line.
int expect_ok();
// Sends `text` up to five times until the modem answers OK: -1, else 0 and a message.
int modem_command(const char* text);
// ATSr=vvv CR as modem_command, without the message.
int set_s_register(int reg, int value);
// ATSr=vvv CR once: -1 when the modem answered anything, else 0.
int set_s_register_once(int reg, int value);

}  // namespace quorin::serial
