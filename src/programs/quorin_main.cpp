// QUORIN: the real platform wired together — tick clock, idle wait, the user's terminal as
// screen and keyboard, the speaker as the terminal's bell, and the resident driver — then the
// start-up and the main loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "commands/console.h"
#include "commands/system_command.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "driver/client/driver_client.h"
#include "platform/full_screen.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "screen/dialogs.h"
#include "serial/line.h"

namespace {

using namespace quorin;

constexpr const char* kNotLoaded = "\r\nNot a standalone program: run QUORIN.COM!\r\n";
constexpr const char* kBackToQuorin = "\r\n[Press any key to return to QUORIN]";
constexpr const char* kDriverLost = "\r\nQUORIN: the resident driver (quorincom) has gone away; the program ends.\r\n";

// Set once the screen is up, so that every way out can give the terminal back first.
platform::FullScreen* g_screen = nullptr;

void leave_screen() {
  if (g_screen != nullptr) g_screen->leave();
}

}  // namespace

int main(int argc, char** argv) {
  platform::RealClock clock;
  platform::IdleGate gate(clock);
  platform::install_pc(clock, gate);

  driver::Presence presence = driver::Presence::NotLoaded;
  std::string message;
  std::unique_ptr<driver::DriverClient> client = driver::DriverClient::connect(&gate, presence, message);
  if (!client) {
    if (presence == driver::Presence::Refused && !message.empty()) {
      std::printf("\r\n%s\r\n", message.c_str());
    } else {
      std::fputs(kNotLoaded, stdout);
    }
    return app::kExitDriver;
  }
  client->set_on_lost([] {
    leave_screen();
    std::fputs(kDriverLost, stdout);
    std::fflush(stdout);
    std::_Exit(app::kExitDriver);
  });
  core::program_state().driver = client.get();
  core::program_state().driver = client.get();

  platform::FullScreen display;
  std::string why;
  if (!display.start(clock, gate, why)) {
    std::fprintf(stderr, "QUORIN %s.\n", why.c_str());
    return app::kExitDriver;
  }
  g_screen = &display;
  platform::TerminalKeyboard& keyboard = display.keyboard();
  platform::Speaker speaker(clock, platform::Speaker::bell_on_fd(STDOUT_FILENO));
  platform::pc().speaker = &speaker;

  // A terminal that goes away (hang-up of the window, end of input) can type no more keys: the
  // program ends as on EXIT, without a question nobody can answer.
  gate.add_poll_hook([&keyboard] {
    if (keyboard.input_closed()) app::shut_down();
  });

  app::AppState& app = app::app_state();
  app.leave_screen = leave_screen;
  app.exit = [](int code) {
    leave_screen();
    std::fflush(stdout);
    std::exit(code);
  };
  // A program run through the command interpreter gets the user's terminal as it was before
  // QUORIN took it, and QUORIN's screen comes back whole afterwards.
  commands::system_command_state().terminal_hooks = {[&display] { display.suspend(); },
                                                     [&display] { display.resume(); }};
  commands::system_command_state().after_command = [&display] { display.wait_for_key(kBackToQuorin); };
  app::install_program_hooks();

  std::vector<std::string> words(argv + 1, argv + argc);
  app::start_up(words);
  app::main_loop();
}
