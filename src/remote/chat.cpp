#include "remote/chat.h"

#include "commands/basic_commands.h"
#include "commands/console.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "screen/keys.h"
#include "serial/line.h"

namespace quorin::remote {

namespace {

using platform::ascii::kCr;
using platform::ascii::kEsc;
using platform::ascii::kLf;
constexpr uint8_t kBothChannels = core::kChannelLocal | core::kChannelRemote;

}  // namespace

core::CommandStatus chat_command(const core::CommandWords&) {
  screen::Window& w = commands::console_window();
  commands::console_puts(core::program_state().output_mask, w, "Entering Chat! (ESC exits)\r\n");
  commands::ring_bell();
  commands::ring_bell();
  driver::Driver* line = core::program_state().driver;
  for (;;) {
    bool escape = false;
    bool enter = false;
    // Each side's character goes to both: shown here and echoed or sent to the caller. ESC
    // ends the chat and is not passed on, where it would start an escape sequence.
    const auto take = [&](int c) {
      if (c == kEsc) {
        escape = true;
        return;
      }
      commands::console_putc(kBothChannels, w, static_cast<uint8_t>(c));
      if (c == kCr) enter = true;
    };
    if (line != nullptr && line->receive_ready() != 0) {
      const int c = serial::receive_char();
      if (c != 0) take(c);
    }
    const int16_t key = screen::read_key();
    if (key > 0) take(key);
    if (enter) commands::console_putc(kBothChannels, w, kLf);
    if (escape || serial::line_state().carrier_state == 0) break;
  }
  return core::kStatusDone;
}

}  // namespace quorin::remote
