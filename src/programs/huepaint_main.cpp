// HUEPAINT: QUORIN's colour chooser. Checks the configuration file named by its one argument,
// then takes the user's terminal as QUORIN does (tick clock, idle wait, video memory presented
// by the renderer, keyboard from the terminal) and runs the chooser.
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "huepaint/colour_file.h"
#include "huepaint/huepaint.h"
#include "platform/display_choice.h"
#include "platform/full_screen.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/standard_options.h"
#include "platform/terminal_session.h"

namespace {

using namespace quorin;

constexpr const char* kProgram = "huepaint";
constexpr const char* kUsage = "Usage: huepaint [--mono] CONFIG-FILE\n";
constexpr const char* kHelp =
    "Usage: huepaint [--mono] CONFIG-FILE\n"
    "Chooses QUORIN's screen colours and saves them in its QUORIN.CNF (bytes 3 to 11 only).\n"
    "\n"
    "  Up/Down pick one of the nine colours, Left/Right (or -/+) change it on a sample of\n"
    "  QUORIN's screen, D puts back the built-in colours, ENTER saves, ESC leaves unsaved.\n"
    "  --mono     draw as on a monochrome display (so do a non-empty NO_COLOR and a\n"
    "             terminal with fewer than 8 colours); the colours are then shown by name\n"
    "  --help     show this help;  --version  show the version\n"
    "\n"
    "Exit status: 0 saved or left, 1 the file cannot be used, 2 wrong arguments.\n";
constexpr const char* kPressAnyKey = "Press any key to go back.";

// QUORIN redraws its own screen the moment this program ends, so on a terminal a message waits
// for a key; otherwise it would vanish before it could be read.
void report(const std::string& message, platform::IdleGate& gate) {
  std::fprintf(stderr, "HUEPAINT: %s\n", message.c_str());
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return;
  std::fprintf(stderr, "%s", kPressAnyKey);
  std::fflush(stderr);
  platform::TerminalSession session(STDIN_FILENO, STDERR_FILENO);
  if (!session.enter(platform::TerminalMode::InputOnly)) return;
  try {
    platform::TerminalKeyboard keyboard(gate, STDIN_FILENO);
    while (!keyboard.key_ready() && !keyboard.input_closed()) {
    }
  } catch (const std::runtime_error&) {
    // No key can be read: the message stands as it is.
  }
  session.leave();
  std::fputs("\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const platform::LeadingOptions options = platform::read_leading_options(argc, argv, kProgram, kHelp);
  if (options.answered) return 0;
  if (argc - options.first_word != 1 || argv[options.first_word][0] == '\0') {
    std::fputs(kUsage, stderr);
    return huepaint::kExitUsage;
  }
  const std::string path = argv[options.first_word];

  platform::RealClock clock;
  platform::IdleGate gate(clock);
  platform::install_pc(clock, gate);

  std::vector<uint8_t> bytes;
  std::string message;
  if (!huepaint::read_colour_file(path, bytes, message)) {
    report(message, gate);
    return huepaint::kExitFileError;
  }

  platform::FullScreen display;
  std::string why;
  if (!display.start(clock, gate, platform::choose_video_mode(options.mono), why)) {
    std::fprintf(stderr, "HUEPAINT %s.\n", why.c_str());
    return huepaint::kExitFileError;
  }

  const int status = huepaint::run_huepaint(path, huepaint::colours_of(bytes), message);
  display.leave();
  platform::pc().keyboard = nullptr;
  platform::pc().video = nullptr;
  if (!message.empty()) std::fprintf(stderr, "HUEPAINT: %s\n", message.c_str());
  return status;
}
