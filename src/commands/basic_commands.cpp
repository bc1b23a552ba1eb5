#include "commands/basic_commands.h"

#include <cstring>

#include "commands/show_message.h"
#include "screen/window.h"
#include "shell/config_file.h"
#include "shell/config_record.h"
#include "shell/program_state.h"
#include "transfer/console.h"

namespace quorin::commands {

namespace {

constexpr const char* kPromptCut = "\r\nWARNING: New prompt string truncated.\r\n";
constexpr uint8_t kBel = 0x07;
constexpr size_t kReceivePathMax = 39;
constexpr size_t kPromptMax = 20;

// Copies at most `max` characters of `text` into `field`, always ending it.
template <size_t N>
void copy_cut(char (&field)[N], const char* text, size_t length, size_t max) {
  static_assert(N > 0);
  if (length > max) length = max;
  if (length > N - 1) length = N - 1;
  std::memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

CommandStatus bell_command() {
  if (shell::active_settings().bell != 0) screen::beep();
  if ((shell::program_state().output_mask & shell::kChannelRemote) != 0) {
    transfer::console_putc(shell::kChannelRemote, transfer::console_window(), kBel);
  }
  return kStatusDone;
}

CommandStatus rp_command() {
  const CommandWords& w = command_words();
  if (w.count != 2) return kStatusBadParameter;
  copy_cut(shell::config().receive_path, w.words[1], std::strlen(w.words[1]), kReceivePathMax);
  shell::normalise_receive_path();
  return kStatusDone;
}

CommandStatus prompt_command() {
  const CommandWords& w = command_words();
  if (w.count < 2) return kStatusBadParameter;
  const char* text = w.words[1];
  if (*text == '"') ++text;
  size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '"') --length;
  copy_cut(shell::config().prompt_string, text, length, kPromptMax);
  if (length > kPromptMax) {
    show_message(kPromptCut);
    return kStatusFailed;
  }
  return kStatusDone;
}

}  // namespace quorin::commands
