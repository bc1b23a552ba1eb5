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
#include "platform/full_screen.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/terminal_session.h"

namespace {

using namespace quorin;

constexpr const char* kUsage =
    "Usage: huepaint CONFIG-FILE\n"
    "Chooses QUORIN's screen colours and saves them in its QUORIN.CNF.\n";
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
  if (argc != 2 || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return huepaint::kExitUsage;
  }
  const std::string path = argv[1];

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
  if (!display.start(clock, gate, why)) {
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
