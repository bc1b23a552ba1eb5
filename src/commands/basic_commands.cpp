#include "commands/basic_commands.h"

#include <cstring>

#include "commands/console.h"
#include "commands/show_message.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "screen/window.h"

namespace quorin::commands {

namespace {

constexpr const char* kPromptCut = "\r\nWARNING: New prompt string truncated.\r\n";
using platform::ascii::kBel;
constexpr size_t kReceivePathMax = 39;
constexpr size_t kPromptMax = 20;

// Copies at most `max` characters of `text` into `field`, always ending it.
template <size_t N>
void copy_cut(char (&field)[N], const char* text, size_t length, size_t max) {
  static_assert(N > 0);
  if (length > max) length = max;
  // The second limit keeps room for the NUL if the field is smaller than the command's own
  // maximum.
  if (length > N - 1) length = N - 1;
  std::memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

void ring_bell() {
  if (core::active_settings().bell != 0) screen::beep();
  if ((core::program_state().output_mask & core::kChannelRemote) != 0) {
    console_putc(core::kChannelRemote, console_window(), kBel);
  }
}

core::CommandStatus bell_command(const core::CommandWords&) {
  ring_bell();
  return core::kStatusDone;
}

core::CommandStatus rp_command(const core::CommandWords& w) {
  if (w.count != 2) return core::kStatusBadParameter;
  copy_cut(core::config().receive_path, w.words[1], std::strlen(w.words[1]), kReceivePathMax);
  core::normalise_receive_path();
  return core::kStatusDone;
}

core::CommandStatus prompt_command(const core::CommandWords& w) {
  if (w.count < 2) return core::kStatusBadParameter;
  const char* text = w.words[1];
  if (*text == '"') ++text;
  size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '"') --length;
  copy_cut(core::config().prompt_string, text, length, kPromptMax);
  if (length > kPromptMax) {
    show_message(kPromptCut);
    return core::kStatusFailed;
  }
  return core::kStatusDone;
}

}  // namespace quorin::commands
