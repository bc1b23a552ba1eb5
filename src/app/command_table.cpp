/*
 * Binds each command name to its handler and to the places it may be run from, as one constant
 * array that command_table() hands out. Most handlers live in other layers; the small functions
 * here adapt calls whose signature or result type differs from what a row needs.
 * install_program_hooks passes the array to the dispatcher at start-up. Nothing changes it
 * afterwards, so what a command may do is settled by its row alone.
 */
#include "app/command_table.h"

#include <iterator>

#include "app/main_loop.h"
#include "commands/basic_commands.h"
#include "commands/dispatcher.h"
#include "commands/help_viewer.h"
#include "commands/settings_commands.h"
#include "commands/system_command.h"
#include "directory/dialer.h"
#include "directory/setd.h"
#include "remote/chat.h"
#include "remote/remote_host.h"
#include "scripts/exec_command.h"
#include "scripts/send_text.h"
#include "scripts/ti_command.h"
#include "scripts/wait_command.h"
#include "serial/modem.h"
#include "terminal/ansi_keys.h"
#include "terminal/capture.h"
#include "terminal/terminal_loop.h"
#include "transfer/ascii_receive.h"
#include "transfer/ascii_send.h"
#include "transfer/file_list.h"
#include "transfer/show_file.h"
#include "transfer/transfer_commands.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

namespace quorin::app {

namespace {

// The permissions are bits joined with OR, so a row's number is the sum of the places allowed: 1
// local, 2 command file, 4 remote. kRemoteOnly is 2 + 4 = 6, so it admits command files as well as
// the remote caller.
constexpr uint16_t kLocal = commands::kAllowLocal | commands::kAllowCommandFile;                  // 3
constexpr uint16_t kEverywhere = commands::kAllowLocal | commands::kAllowCommandFile | commands::kAllowRemote;  // 7
constexpr uint16_t kRemoteOnly = commands::kAllowCommandFile | commands::kAllowRemote;            // 6
constexpr uint16_t kLocalOnly = commands::kAllowLocal;                                  // 1

core::CommandStatus cls_command(const core::CommandWords&) { return static_cast<core::CommandStatus>(terminal::clear_terminal()); }

// Comes back only when exit_program does, that is after a refusal or while the question is already
// showing; the command then counts as done.
core::CommandStatus exit_command(const core::CommandWords&) {
  exit_program();
  return core::kStatusDone;  // the user declined
}

core::CommandStatus hangup_command(const core::CommandWords&) { return static_cast<core::CommandStatus>(serial::hang_up()); }

// Gives the end row a callable handler, so that no row holds a null pointer.
core::CommandStatus end_row(const core::CommandWords&) { return 0; }

// A handler receives only the command words, not its row. Where several names share one handler,
// such as RX to RTC with receive_command, or DIAL and CALL with dial_command, anything that
// differs between them has to come from those words.
constexpr commands::CommandEntry kTable[] = {
    {"CLS", cls_command, kLocal},
    {"CHAT", remote::chat_command, kRemoteOnly},
    {"EXIT", exit_command, kLocal},
    {"CLOSE", terminal::close_command, kLocal},
    {"RA", transfer::ra_command, kEverywhere},
    {"SA", transfer::sa_command, kEverywhere},
    {"EXEC", scripts::exec_command, kLocalOnly},
    {"OPEN", terminal::open_command, kLocal},
    {"SYS", commands::sys_command, kEverywhere},
    {"WAIT", scripts::wait_command, kEverywhere},
    {"PRINT", scripts::print_command, kEverywhere},
    {"BYE", remote::bye_command, kRemoteOnly},
    {"REMOTE", remote::remote_command, kLocal},
    {"LOCAL", remote::local_command, kRemoteOnly},
    {"RX", transfer::receive_command, kEverywhere},
    {"RXC", transfer::receive_command, kEverywhere},
    {"RM", transfer::receive_command, kEverywhere},
    {"RMC", transfer::receive_command, kEverywhere},
    {"RT", transfer::receive_command, kEverywhere},
    {"RTC", transfer::receive_command, kEverywhere},
    {"RZ", transfer::zmodem_receive_command, kEverywhere},
    {"RY", transfer::ymodem_receive_command, kEverywhere},
    {"RK", transfer::xmodem_1k_receive_command, kEverywhere},
    {"BPS", commands::bps_command, kLocal},
    {"PA", commands::pa_command, kLocal},
    {"WL", commands::wl_command, kLocal},
    {"SB", commands::sb_command, kLocal},
    {"PO", commands::po_command, kLocal},
    {"TE", commands::te_command, kLocal},
    {"CF", commands::cf_command, kLocal},
    {"EN", commands::en_command, kLocal},
    {"CR", commands::cr_command, kLocal},
    {"AW", commands::aw_command, kLocal},
    {"EH", commands::eh_command, kLocal},
    {"PS", commands::ps_command, kLocal},
    {"BE", commands::be_command, kLocal},
    {"SX", transfer::send_command, kEverywhere},
    {"SM", transfer::send_command, kEverywhere},
    {"ST", transfer::send_command, kEverywhere},
    {"SZ", transfer::zmodem_send_command, kEverywhere},
    {"SY", transfer::ymodem_send_command, kEverywhere},
    {"SK", transfer::xmodem_1k_send_command, kEverywhere},
    {"SHOW", transfer::show_command, kEverywhere},
    {"FILES", transfer::files_command, kEverywhere},
    {"TI", scripts::ti_command, kLocal},
    {"HELP", commands::help_command, kEverywhere},
    {"SETD", directory::setd_command, kLocal},
    {"BELL", commands::bell_command, kEverywhere},
    {"HANGUP", hangup_command, kLocal},
    {"DIAL", directory::dial_command, kLocal},
    {"CALL", directory::dial_command, kLocal},
    {"RP", commands::rp_command, kLocal},
    {"PROMPT", commands::prompt_command, kLocal},
    // Beyond the original 47: what Backspace sends.
    {"BK", terminal::backspace_command, kLocal},
    {"", end_row, 0},
};
// 54 named rows and the end row. Adding or dropping a command fails to compile until this number
// is changed too.
static_assert(std::size(kTable) == 55);

}  // namespace

// The span covers the end row as well and points at static storage, so it stays valid for the
// whole run.
std::span<const commands::CommandEntry> command_table() { return kTable; }

}  // namespace quorin::app
