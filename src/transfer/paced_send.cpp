// SA's mode U: a line at a time, each one answered by the host's prompt before the next goes.
#include <cstdio>
#include <cstring>

#include "commands/console.h"
#include "commands/show_message.h"
#include "commands/split_words.h"
#include "core/command_line.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"
#include "screen/box_style.h"
#include "screen/line_editor.h"
#include "scripts/wait_command.h"
#include "serial/line.h"
#include "transfer/ascii_send.h"
#include "transfer/show_file.h"
#include "transfer/text_window.h"

namespace quorin::transfer {
namespace {

namespace ascii = platform::ascii;

constexpr const char* kAskRemote = "\nSENN: No prompt string set.\r\nEnter prompt string: ";
constexpr const char* kAskLocal = "SENN: No prompt string set.\nEnter prompt string:\n";
constexpr const char* kInvalidPrompt = "\r\nInvalid prompt string.  Cannot send.\r\n";
constexpr const char* kFileNotFound = "\r\nFile Not Found.\r\n";
constexpr const char* kEnd = "\r\nSENN: end of Transfer.\r\n";
constexpr const char* kWaitLine = "WAIT \"%s\"";

constexpr size_t kPromptSize = sizeof core::ConfigRecord::prompt_string;
constexpr size_t kRemotePromptSize = 20;  // console_read_line keeps one fewer
constexpr int kPromptMax = 20;
constexpr uint8_t kBothChannels = core::kChannelLocal | core::kChannelRemote;

// The configured prompt, else one asked for this send only.
void take_prompt(char* prompt) {
  // The precision stops the read inside the configured field even if its text fills it without a
  // NUL.
  std::snprintf(prompt, kPromptSize, "%.*s", static_cast<int>(kPromptSize - 1), core::config().prompt_string);
  if (prompt[0] != '\0') return;
  const core::ProgramState& program = core::program_state();
  if (program.remote_active) {
    commands::console_puts(program.output_mask, commands::console_window(), kAskRemote);
    commands::console_read_line(program.input_mask, prompt, kRemotePromptSize, commands::kEchoPlain);
    return;
  }
  screen::Window box;
  screen::window_define(box, 11, 15, 15, 46, &screen::box_double);
  // Any result but 13 throws away what was typed, and paced_send treats the empty prompt as a
  // reason not to send.
  if (screen::edit_with_prompt(kAskLocal, prompt, kPromptMax, box) != 13) prompt[0] = '\0';
}

}  // namespace

core::CommandStatus paced_send(const char* name, bool tick_pause, uint16_t delay) {
  char prompt[kPromptSize] = {};
  // Settled before the file is opened, so a send without a prompt ends with nothing sent.
  take_prompt(prompt);
  if (prompt[0] == '\0') {
    commands::show_message(kInvalidPrompt);
    return core::kStatusFailed;
  }
  // Binary mode passes the file's own line ends through unchanged, and the loop below looks for
  // the LF itself.
  const platform::UniqueFile file(platform::dos_fopen(name, "rb"));
  if (!file) {
    commands::show_message(kFileNotFound);
    return core::kStatusFailed;
  }
  char wait_line[core::kCommandLineSize];
  // A prompt of login: gives WAIT "login:". The line is built once, then split again for every
  // wait.
  std::snprintf(wait_line, sizeof wait_line, kWaitLine, prompt);

  core::CommandStatus status = core::kStatusDone;
  {
    TextWindow text(1, 15, 0, 79);
    serial::LineState& line = serial::line_state();
    line.carrier_at_start = line.carrier_state;
    // The int keeps EOF apart from a data byte of 255.
    for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
      // Tested before each character, so an ESC from the keyboard or the remote side, or a lost
      // carrier, stops the send in the middle of a line.
      if (serial::carrier_dropped() || commands::poll_key_or_remote() == ascii::kEsc) {
        status = core::kStatusFailed;
        break;
      }
      // One call both shows and sends the character; the program's output mask plays no part here.
      commands::console_putc(kBothChannels, text.window(), static_cast<uint8_t>(c));
      output_progressed();
      if (tick_pause) serial::pause(0);
      // Only LF ends a line. A last line without one is sent, but no prompt is awaited after it: a
      // file holding A, CR, LF, B waits once.
      if (c != ascii::kLf) continue;
      // The WAIT handler itself: the dispatcher's rules for typed lines do not apply to the
      // prompt a send waits for.
      const commands::SplitLine wait(wait_line);
      // A wait that does not succeed ends the send, since the host has not shown that it is ready
      // for another line.
      if (scripts::wait_command(wait.words()) != core::kStatusDone) {
        status = core::kStatusFailed;
        break;
      }
      // Comes after the prompt, to give the host time before the next line starts.
      serial::pause(delay);
    }
    // fgetc returns EOF for a read error as well, so a file cut short by one must not count as
    // sent.
    if (std::ferror(file.get()) != 0) status = core::kStatusFailed;
  }
  // The closing text goes to a remote caller after a failed send too.
  if (core::program_state().remote_active) {
    commands::console_puts(core::kChannelRemote, commands::console_window(), kEnd);
  }
  return status;
}

}  // namespace quorin::transfer
