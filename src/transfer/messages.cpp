/*
 * Sends short reports to the message line, to the remote caller alone or to the current output
 * channels. None of the three returns a result, so callers cannot tell whether a text was shown.
 */
#include "transfer/messages.h"

#include <cstdarg>
#include <cstdio>

#include "commands/console.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "transfer/transfer_state.h"

namespace quorin::transfer {
namespace {

constexpr size_t kNoticeSize = 81;

}  // namespace

void show_noticef(const char* format, ...) {
  char text[kNoticeSize];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 80 characters and the NUL, whatever the arguments expand to.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  screen::show_notice(text);
}

void tell_caller(const char* text) {
  if (!core::program_state().remote_active || transfer_state().batch_mode) return;
  commands::console_puts(core::kChannelRemote, commands::console_window(), text);
  commands::console_puts(core::kChannelRemote, commands::console_window(), "\r\n");
}

void tell_output(const char* text) {
  commands::console_puts(core::program_state().output_mask, commands::console_window(), text);
}

}  // namespace quorin::transfer
