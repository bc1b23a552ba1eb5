// QUORIN: the real platform wired together — tick clock, idle wait, the user's terminal as
// screen and keyboard, the speaker as the terminal's bell, and the resident driver — then the
// start-up and the main loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "commands/system_command.h"
#include "driver/client/driver_client.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/renderer.h"
#include "platform/speaker.h"
#include "platform/terminal_session.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "serial/line.h"
#include "shell/config_file.h"
#include "transfer/console.h"

namespace {

using namespace quorin;

constexpr const char* kNotLoaded = "\r\nNot a standalone program: run QUORIN.COM!\r\n";
constexpr const char* kDriverLost = "\r\nQUORIN: the resident driver (quorincom) has gone away; the program ends.\r\n";
constexpr const char* kNoTerminal = "QUORIN needs a terminal on its standard input and output.\n";

// Set once the screen is up, so that every way out can give the terminal back first.
platform::Renderer* g_renderer = nullptr;
platform::TerminalSession* g_session = nullptr;

void leave_screen() {
  if (g_renderer != nullptr) {
    g_renderer->flush();
    g_renderer->detach();
  }
  g_renderer = nullptr;
  if (g_session != nullptr) g_session->leave();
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
  serial::line_state().driver = client.get();
  shell::config_file_state().driver = client.get();

  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs(kNoTerminal, stderr);
    return app::kExitDriver;
  }
  platform::TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  if (!session.enter(platform::TerminalMode::Full)) {
    std::fputs(kNoTerminal, stderr);
    return app::kExitDriver;
  }
  g_session = &session;

  static platform::VideoMemory video;
  platform::pc().video = &video;
  platform::RendererOptions options;
  options.depth = platform::colour_depth_from_environment();
  platform::Renderer renderer(video, clock, platform::OutputSink::to_fd(STDOUT_FILENO), options);
  renderer.set_change_check(platform::TerminalSession::take_changed);
  renderer.attach(gate);
  g_renderer = &renderer;

  std::unique_ptr<platform::TerminalKeyboard> keyboard;
  try {
    keyboard = std::make_unique<platform::TerminalKeyboard>(gate, STDIN_FILENO);
  } catch (const std::runtime_error& e) {
    leave_screen();
    std::fprintf(stderr, "QUORIN: cannot read the keyboard: %s\n", e.what());
    return app::kExitDriver;
  }
  platform::pc().keyboard = keyboard.get();
  platform::Speaker speaker(clock, platform::Speaker::bell_on_fd(STDOUT_FILENO));
  platform::pc().speaker = &speaker;

  // A terminal that goes away (hang-up of the window, end of input) can type no more keys: the
  // program ends as on EXIT, without a question nobody can answer.
  gate.add_poll_hook([&keyboard] {
    if (keyboard->input_closed()) app::shut_down();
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
  commands::system_command_state().terminal_hooks = {
      [&renderer, &session] {
        renderer.flush();
        renderer.detach();
        session.suspend();
      },
      [&renderer, &session, &gate] {
        session.resume();
        renderer.attach(gate);
        renderer.full_redraw();
      }};
  screen::install_dialog_hooks();
  transfer::install_console_hooks();
  app::install_shell_hooks();

  std::vector<std::string> words(argv + 1, argv + argc);
  app::start_up(words);
  app::main_loop();
}
