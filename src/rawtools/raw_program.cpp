#include "rawtools/raw_program.h"

#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "driver/client/driver_client.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/terminal_session.h"

namespace quorin::rawtools {

int run_raw_program(int argc, char** argv, RawTool tool) {
  platform::RealClock clock;
  platform::IdleGate gate(clock);
  platform::install_pc(clock, gate);

  // Keys one by one as typed, ESC and Ctrl-C as bytes; output stays as on any command line.
  platform::TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  if (isatty(STDIN_FILENO)) session.enter(platform::TerminalMode::InputOnly);
  std::optional<platform::TerminalKeyboard> keyboard;
  try {
    keyboard.emplace(gate, STDIN_FILENO);
  } catch (const std::runtime_error&) {
    // Without a decoder no key can be read; the line still works.
  }

  driver::DriverClient* client = nullptr;
  RawContext ctx;
  ctx.connect = [&]() -> std::unique_ptr<driver::Driver> {
    driver::Presence presence;
    std::string message;
    auto c = driver::DriverClient::connect(&gate, presence, message);
    if (!c && !message.empty()) std::fprintf(stdout, "\n%s", message.c_str());
    client = c.get();
    return c;
  };
  ctx.poll_key = [&]() -> int16_t {
    if (!keyboard || !keyboard->key_ready()) return 0;
    return platform::key_code(keyboard->read_key());
  };
  ctx.lost = [&] { return client && client->lost(); };
  ctx.out = stdout;
  const int status = tool(argc, argv, ctx);
  std::fflush(stdout);
  return status;
}

}  // namespace quorin::rawtools
