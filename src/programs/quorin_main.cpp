// QUORIN: the real platform wired together — tick clock, idle wait, the user's terminal as
// screen and keyboard, the speaker as the terminal's bell, and the resident driver — then the
// start-up and the main loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "platform/display_choice.h"
#include "platform/full_screen.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/standard_options.h"
#include "platform/stop_signals.h"
#include "screen/dialogs.h"
#include "serial/line.h"

namespace {

using namespace quorin;

constexpr const char* kProgram = "quorin";
constexpr const char* kHelp =
    "Usage: quorin [--mono] [! | /NAME | -COMMAND | COMMAND-FILE] [WORD ...]\n"
    "QUORIN, the communications program: terminal, dialer, phone directory, transfers.\n"
    "It needs its resident driver: start quorincom first.\n"
    "\n"
    "  (nothing)      show the banner, reset the modem and open the terminal\n"
    "  !              start without the banner and without a command\n"
    "  /NAME          call the phone-directory entry NAME (CALL NAME)\n"
    "  -COMMAND       run COMMAND with the words after it, e.g. -CLS or -DIAL 555-1234\n"
    "  COMMAND-FILE   run the command file with the words after it (EXEC COMMAND-FILE ...)\n"
    "  --mono         show QUORIN as on a monochrome display (so do a non-empty NO_COLOR\n"
    "                 and a terminal with fewer than 8 colours)\n"
    "  --help         show this help;  --version  show the version\n"
    "\n"
    "Files are kept in $QUORIN (QUORIN.CNF, PHONE.DIR, QUOHELP.HLP, CALLS.LOG), else the\n"
    "current folder. F12 opens the menus, ALT-H lists the terminal's keys, ALT-X ends.\n";

constexpr const char* kNotLoaded = "\r\nNot a standalone program: run QUORIN.COM!\r\n";
constexpr const char* kBackToQuorin = "\r\n[Press any key to return to QUORIN]";
constexpr const char* kDriverLost = "\r\nQUORIN: the resident driver (quorincom) has gone away; the program ends.\r\n";

// Set once the screen is up, so that every way out can give the terminal back first.
platform::FullScreen* g_screen = nullptr;

void leave_screen() {
  if (g_screen != nullptr) g_screen->leave();
}

void print_notes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::printf("QUORIN: %s\r\n", note.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Options come before the command words: "-WORD" there is a start-up command.
  const platform::LeadingOptions options = platform::read_leading_options(argc, argv, kProgram, kHelp);
  if (options.answered) return 0;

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
    const std::vector<std::string> notes = app::close_files_unattended();
    leave_screen();
    std::fputs(kDriverLost, stdout);
    print_notes(notes);
    std::_Exit(app::kExitDriver);
  });
  core::program_state().driver = client.get();

  platform::FullScreen display;
  std::string why;
  if (!display.start(clock, gate, platform::choose_video_mode(options.mono), why)) {
    std::fprintf(stderr, "QUORIN %s.\n", why.c_str());
    return app::kExitDriver;
  }
  g_screen = &display;
  platform::TerminalKeyboard& keyboard = display.keyboard();
  platform::Speaker speaker(clock, platform::Speaker::bell_on_fd(STDOUT_FILENO));
  platform::pc().speaker = &speaker;

  // SIGHUP, SIGTERM and SIGINT end the program from its own loop, its files closed first.
  platform::StopSignals::install(gate);
  gate.add_poll_hook([&client, ending = false]() mutable {
    const int sig = platform::StopSignals::pending();
    // The closing polls too: only the first look ends the program.
    if (sig == 0 || ending) return;
    ending = true;
    const std::vector<std::string> notes = app::close_files_unattended();
    client->flush();
    leave_screen();
    std::printf("\r\nQUORIN: ended by SIG%s.\r\n", sigabbrev_np(sig));
    print_notes(notes);
    platform::StopSignals::end_by(sig);
  });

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

  std::vector<std::string> words(argv + options.first_word, argv + argc);
  app::start_up(words);
  app::main_loop();
}
