// GATEKEEP: the editor of QUORIN's security file. Asks for the administrator on the plain
// terminal, then takes it as the PC's screen and keyboard as QUORIN does. It links no line code:
// the resident driver is reached only for its printer, and only while the list is printed, as a
// printer-only client beside whatever program holds the line (QUORIN's host taking calls).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "driver/client/driver_client.h"
#include "platform/display_choice.h"
#include "platform/full_screen.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/standard_options.h"
#include "platform/terminal_session.h"
#include "security/gatekeep.h"

namespace {

using namespace quorin;

constexpr const char* kProgram = "gatekeep";
constexpr const char* kUsage = "Usage: gatekeep [--mono]\n";
constexpr const char* kHelp =
    "Usage: gatekeep [--mono]\n"
    "Edits QUORIN's security file QUORIN.SEC in $QUORIN (else the current folder): the users who\n"
    "may call QUORIN's remote-access host, their passwords, levels and call-back numbers.\n"
    "\n"
    "  Only a valid user of level 2 can open an existing file; a missing one is offered to be made,\n"
    "  with the ID and password typed as its first level-2 user.\n"
    "  --mono     draw as on a monochrome display\n"
    "  --help     show this help;  --version  show the version\n"
    "\n"
    "Exit status: 0 a normal end or a refusal at the start, 1 the file could not be read or\n"
    "written (or is no regular file, or too large) or the terminal closed, 2 wrong arguments.\n";
constexpr int kExitUsage = 2;

// The resident driver's printer, held only while the list is printed.
class DriverPrinter final : public security::PrinterSink {
 public:
  // The destructor and put() use client_ without testing it, so build this only around a connected
  // client, as open_driver_printer does. The destructor flushes while the client is still alive,
  // because members are destroyed after the destructor body.
  explicit DriverPrinter(std::unique_ptr<driver::DriverClient> client) : client_(std::move(client)) {}
  ~DriverPrinter() override { client_->flush(); }
  // Stops at the first byte for which printer_byte gives 0. The bytes before it have already been
  // handed over, so repeating the same text after a false result would send them twice.
  bool put(std::string_view text) override {
    for (char c : text) {
      if (client_->printer_byte(static_cast<uint8_t>(c)) == 0) return false;
    }
    return true;
  }

 private:
  std::unique_ptr<driver::DriverClient> client_;
};

std::unique_ptr<security::PrinterSink> open_driver_printer(platform::IdleGate& gate) {
  driver::Presence presence = driver::Presence::NotLoaded;
  std::string message;
  auto client = driver::DriverClient::connect_printer(&gate, presence, message);
  if (!client || client->printer_ready() == 0) return nullptr;
  return std::make_unique<DriverPrinter>(std::move(client));
}

}  // namespace

int main(int argc, char** argv) {
  const platform::LeadingOptions options = platform::read_leading_options(argc, argv, kProgram, kHelp);
  if (options.answered) return 0;
  if (argc != options.first_word) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  platform::RealClock clock;
  platform::IdleGate gate(clock);
  platform::install_pc(clock, gate);

  // The start reads keys one by one on the plain terminal, so the password is never echoed.
  auto plain = std::make_unique<platform::TerminalSession>(STDIN_FILENO, STDOUT_FILENO);
  std::unique_ptr<platform::TerminalKeyboard> plain_keys;
  if (!plain->enter(platform::TerminalMode::InputOnly)) {
    std::fputs("GATEKEEP needs a terminal.\n", stderr);
    return security::kGatekeepFailed;
  }
  try {
    plain_keys = std::make_unique<platform::TerminalKeyboard>(gate, STDIN_FILENO);
  } catch (const std::runtime_error& e) {
    plain->leave();
    std::fprintf(stderr, "GATEKEEP: %s\n", e.what());
    return security::kGatekeepFailed;
  }
  // pc() keeps a plain pointer and owns nothing, so it must be cleared before plain_keys is
  // destroyed, as start_screen and the end of main do.
  platform::pc().keyboard = plain_keys.get();

  platform::FullScreen display;
  security::GatekeepIo io;
  io.console = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  // Hands the terminal from the plain session to the full screen. The order matters: the shared
  // pointer is cleared, the key reader goes, the session gives the terminal back, and only then
  // does display take it. Even when the display fails to start, plain and plain_keys are already
  // gone.
  io.start_screen = [&](std::string& why) {
    platform::pc().keyboard = nullptr;
    plain_keys.reset();
    plain->leave();
    plain.reset();
    if (display.start(clock, gate, platform::choose_video_mode(options.mono), why)) return true;
    why = "GATEKEEP " + why + ".\n";
    return false;
  };
  io.leave_screen = [&] {
    display.leave();
    platform::pc().keyboard = nullptr;
    platform::pc().video = nullptr;
  };
  io.open_printer = [&gate] { return open_driver_printer(gate); };

  const int status = security::run_gatekeep(security::gatekeep_file_path(std::getenv("QUORIN")), io);
  // Serves a run that ended before start_screen as well as one that got past it. In the latter
  // both pointers are already null, so reset() does nothing and plain has to be tested.
  platform::pc().keyboard = nullptr;
  plain_keys.reset();
  if (plain) plain->leave();
  io.console("\n");
  return status;
}
