// The command table: every named action in dispatch order with who may run it. Rows whose
// commands this version does not have yet say so and report a failure.
#include <iterator>

#include "app/main_loop.h"
#include "commands/basic_commands.h"
#include "commands/dispatcher.h"
#include "commands/help_viewer.h"
#include "commands/system_command.h"
#include "directory/setd.h"
#include "serial/dialer.h"
#include "serial/modem.h"
#include "shell/settings_commands.h"
#include "terminal/capture.h"
#include "terminal/terminal_loop.h"

namespace quorin::commands {

namespace {

// Without kAllowRemote, dispatch_command refuses these rows while a remote session is active.
constexpr uint16_t kLocal = kAllowLocal | kAllowCommandFile;                  // 3
constexpr uint16_t kEverywhere = kAllowLocal | kAllowCommandFile | kAllowRemote;  // 7
constexpr uint16_t kRemoteOnly = kAllowCommandFile | kAllowRemote;            // 6
// Lacks both flags that dispatch_command tests, so the row is refused in a remote session and also
// inside a command file.
constexpr uint16_t kLocalOnly = kAllowLocal;                                  // 1

// Gives clear_terminal the handler signature the table needs; the cast passes its result on as the
// command's status.
CommandStatus cls_command() { return static_cast<CommandStatus>(terminal::clear_terminal()); }

CommandStatus exit_command() {
  app::exit_program();
  return kStatusDone;  // the user declined
}

CommandStatus hangup_command() { return static_cast<CommandStatus>(serial::hang_up()); }

// Fills the handler slot of the closing row. find_command stops at that row's empty name before it
// compares, so a lookup never returns it.
CommandStatus end_row() { return 0; }

// Names must be in capitals, because command_name upper-cases the typed word and find_command
// compares exactly. The first match wins. The row with the empty name must stay last, as the
// search ends there and a row placed after it would not be found. DIAL and CALL share one handler.
// A row set to not_available still passes the same access checks before it prints its notice.
constexpr CommandEntry kTable[] = {
    {"CLS", cls_command, kLocal},
    {"CHAT", not_available, kRemoteOnly},
    {"EXIT", exit_command, kLocal},
    {"CLOSE", terminal::close_command, kLocal},
    {"RA", not_available, kEverywhere},
    {"SA", not_available, kEverywhere},
    {"EXEC", not_available, kLocalOnly},
    {"OPEN", terminal::open_command, kLocal},
    {"SYS", sys_command, kEverywhere},
    {"WAIT", not_available, kEverywhere},
    {"PRINT", not_available, kEverywhere},
    {"BYE", not_available, kRemoteOnly},
    {"REMOTE", not_available, kLocal},
    {"LOCAL", not_available, kRemoteOnly},
    {"RX", not_available, kEverywhere},
    {"RXC", not_available, kEverywhere},
    {"RM", not_available, kEverywhere},
    {"RMC", not_available, kEverywhere},
    {"RT", not_available, kEverywhere},
    {"RTC", not_available, kEverywhere},
    {"BPS", shell::bps_command, kLocal},
    {"PA", shell::pa_command, kLocal},
    {"WL", shell::wl_command, kLocal},
    {"SB", shell::sb_command, kLocal},
    {"PO", shell::po_command, kLocal},
    {"TE", shell::te_command, kLocal},
    {"CF", shell::cf_command, kLocal},
    {"EN", shell::en_command, kLocal},
    {"CR", shell::cr_command, kLocal},
    {"AW", shell::aw_command, kLocal},
    {"EH", shell::eh_command, kLocal},
    {"PS", shell::ps_command, kLocal},
    {"BE", shell::be_command, kLocal},
    {"SX", not_available, kEverywhere},
    {"SM", not_available, kEverywhere},
    {"ST", not_available, kEverywhere},
    {"SHOW", not_available, kEverywhere},
    {"FILES", not_available, kEverywhere},
    {"TI", not_available, kLocal},
    {"HELP", help_command, kEverywhere},
    {"SETD", directory::setd_command, kLocal},
    {"BELL", bell_command, kEverywhere},
    {"HANGUP", hangup_command, kLocal},
    {"DIAL", serial::dial_command, kLocal},
    {"CALL", serial::dial_command, kLocal},
    {"RP", rp_command, kLocal},
    {"PROMPT", prompt_command, kLocal},
    {"", end_row, 0},
};
// Counts 47 named commands and the closing row; adding or removing a row means changing this
// number as well.
static_assert(std::size(kTable) == 48);

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace quorin::commands
