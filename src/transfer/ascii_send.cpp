/*
 * Checks the words of an SA command and hands the file to paced_send for mode U or to show_file
 * for modes N and X. Around either call a SendChannels object opens both channels for input and
 * output, and its destructor puts the masks back and flushes the line.
 */
#include "transfer/ascii_send.h"

#include <cctype>

#include "commands/program_files.h"
#include "commands/show_message.h"
#include "core/program_state.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "transfer/show_file.h"

namespace quorin::transfer {
namespace {

constexpr const char* kFormatBad = "\r\nSA: Command Parameter Format Bad.\r\n";
constexpr uint16_t kFlushUnits = 10;

// Changes the command's own word in place, so show_request later sees the capitals too. The cast
// matters because toupper is undefined for negative char values.
void upper_case(char* word) {
  for (; *word != '\0'; ++word) *word = static_cast<char>(std::toupper(static_cast<unsigned char>(*word)));
}

// The masks and the text rule as they were before the send, back on every way out.
class SendChannels {
 public:
  // The initialisers save both masks before the body overwrites them.
  SendChannels() : output_(core::program_state().output_mask), input_(core::program_state().input_mask) {
    core::ProgramState& program = core::program_state();
    program.output_mask = core::kChannelLocal | core::kChannelRemote;
    program.input_mask = core::kChannelLocal | core::kChannelRemote;
    serial::line_state().text_mode = !program.remote_active;
  }
  ~SendChannels() {
    core::program_state().output_mask = output_;
    core::program_state().input_mask = input_;
    serial::line_state().text_mode = false;
    // What the other side sent meanwhile (its echo) is not for the terminal.
    serial::pause_and_flush(kFlushUnits);
  }
  // A copy would restore the masks and flush the line a second time.
  SendChannels(const SendChannels&) = delete;
  SendChannels& operator=(const SendChannels&) = delete;

 private:
  uint8_t output_;
  uint8_t input_;
};

}  // namespace

core::CommandStatus sa_command(const core::CommandWords& words) {
  if (words.count < 3) {
    commands::show_message(kFormatBad);
    return core::kStatusFailed;
  }
  if (commands::refused_to_caller(words.words[1])) return core::kStatusFailed;
  char* mode = words.words[2];
  upper_case(mode);
  if (mode[0] != 'N' && mode[0] != 'U' && mode[0] != 'X') {
    commands::show_message(kFormatBad);
    return core::kStatusFailed;
  }
  // The first letter is known to be there, so index 1 is at worst the terminator: "US" pauses, "U"
  // does not.
  const bool tick_pause = mode[1] == 'S';
  const uint16_t delay =
      words.count > 3 && std::isdigit(static_cast<unsigned char>(words.words[3][0])) != 0 ? pause_units(words.words[3]) : 0;
  // Built only after the parameters have passed, so a refused command leaves masks and line
  // untouched; it lives until the sender has returned.
  SendChannels channels;
  return mode[0] == 'U' ? paced_send(words.words[1], tick_pause, delay) : show_file(show_request(words));
}

}  // namespace quorin::transfer
