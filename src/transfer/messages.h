// How the transfer commands report: progress on the message line, and the few texts a remote
// caller reads on the line.
#pragma once

namespace quorin::transfer {

// The formatted text (at most one screen row) as the message line's notice.
void show_noticef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text and "\r\n" to the remote caller alone, when a caller's session runs and the command
// is not a batch.
void tell_caller(const char* text);
// The text to the output channels, on the terminal window.
void tell_output(const char* text);

}  // namespace quorin::transfer
