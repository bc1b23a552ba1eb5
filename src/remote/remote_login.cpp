/*
 * Takes a caller from the first prompt to a logged-in session, then reads and runs one command
 * line at a time. A login that succeeds for a user marked for callback goes on into the callback,
 * which hangs up, dials the stored number and runs the login again on the new connection; a flag
 * in the host state keeps that second login from calling back once more. Text and input follow the
 * channel masks in the program state, so these must be set before a login starts. A failed login
 * is left to the host loop, which ends the call.
 */
#include "remote/remote_login.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "commands/console.h"
#include "commands/dispatcher.h"
#include "commands/system_command.h"
#include "core/command_line.h"
#include "core/command_words.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"
#include "remote/host_line.h"
#include "remote/host_state.h"
#include "security/login.h"
#include "security/security_file.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "terminal/terminal_loop.h"
#include "transfer/show_file.h"

namespace quorin::remote {

namespace {

using commands::console_puts;
using commands::console_window;
using commands::LineEnd;

constexpr const char* kBuiltinGreeting = "\r\nWelcome to Brintavel' QUORIN III.\r\nType HELP to see command list.\r\n";
constexpr const char* kUserIdPrompt = "\r\nUser ID:  ";
constexpr const char* kPasswordPrompt = "Password: ";
constexpr const char* kInvalid = "\r\nInvalid ID/PASSWORD!\r\n";
constexpr const char* kDenied = "\r\nAccess Denied!\r\n";
constexpr const char* kTimeLimit = "\r\nTime limit exceeded.\r\n";
constexpr const char* kCommandPrompt = "\r\nRemote command: ";
constexpr const char* kCallbackNotice = "\r\nI'll call you back in 1 minute\r\n\nGoodbye\r\n\n";
constexpr const char* kCallbackDelay = "In call back delay\r\n";
constexpr const char* kReconnected = "Reconnected\r\n";
constexpr const char* kCallbackFailed = "Callback Failed\r\n";
constexpr const char* kRemoteName = "(REMOTE) ";
constexpr uint8_t kBothChannels = core::kChannelLocal | core::kChannelRemote;

constexpr int kAttempts = 3;
constexpr size_t kFieldSize = 9;     // 8 characters and the NUL
constexpr size_t kCommandSize = 70;  // 69 characters and the NUL
// In units of two BIOS ticks, 91 to ten seconds: 10 last about 1.1 seconds.
constexpr uint16_t kAnswerPause = 10;
constexpr uint16_t kCallbackPause = 470;  // about 52 seconds

void out(const char* text) { console_puts(core::program_state().output_mask, console_window(), text); }

// Changes the text in place. The cast to unsigned char is needed because toupper is undefined for
// negative values, which characters above 127 can have.
void upper(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// One login field; false when the caller was silent too long or the call went.
bool read_field(char (&field)[kFieldSize], uint8_t echo_style) {
  const LineEnd end = commands::console_read_line_within(core::program_state().input_mask, field, sizeof field,
                                                         echo_style, kLoginIdleUnits);
  if (end == LineEnd::TimedOut) out(kTimeLimit);
  // A timeout, a local escape or a lost call all leave the field unconverted and fail the login.
  if (end != LineEnd::Typed) return false;
  upper(field);
  return true;
}

void set_dtr(bool raise) {
  if (driver::Driver* line = core::program_state().driver) line->set_dtr(raise);
}

}  // namespace

LoginResult remote_login(bool began_direct) {
  core::ProgramState& ps = core::program_state();
  if (!ps.direct_connect) serial::pause(kAnswerPause);
  show_greeting(kWelcomeFile, false);
  terminal::clear_terminal();
  // Declared outside the loop because the accepted ID is still needed for the call record; the
  // password buffer starts zeroed at each attempt.
  char id[kFieldSize] = {};
  bool accepted = false;
  for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) {
    char password[kFieldSize] = {};
    out(kUserIdPrompt);
    // Silence or a lost line ends the login at once, whatever attempts remain.
    if (!read_field(id, commands::kEchoPlain)) return LoginResult::Failed;
    out(kPasswordPrompt);
    if (!read_field(password, commands::kEchoHidden)) return LoginResult::Failed;
    accepted = security::check_login(id, password);
    if (!accepted) out(kInvalid);
  }
  if (!accepted) {
    out(kDenied);
    if (serial::line_state().carrier_state != 0 && !ps.direct_connect) hang_up_after_output();
    return LoginResult::Failed;
  }
  char* name = serial::line_state().call_record.name;
  // ID ANNA is recorded as "(REMOTE) ANNA"; snprintf cuts a longer text to the size of the
  // record's field.
  std::snprintf(name, sizeof serial::line_state().call_record.name, "%s%s", kRemoteName, id);
  if (began_direct) return LoginResult::LoggedIn;
  if (security::field_is(security::security_state().current_user.callback, "Y") && !host_state().in_callback)
    return call_back();
  show_greeting(kHelloFile, true);
  return LoginResult::LoggedIn;
}

void show_greeting(const char* name, bool builtin) {
  std::string path = core::home_path(name);
  // Only a probe: the temporary handle is closed at the end of this statement, before the file is
  // shown.
  const bool readable = platform::UniqueFile(platform::dos_fopen(path.c_str(), "rb")) != nullptr;
  if (!readable) {
    if (builtin) out(kBuiltinGreeting);
    return;
  }
  // SHOW's engine is called directly, outside the caller's access rules: the greetings are the
  // host's own files, shown to every caller.
  core::ProgramState& ps = core::program_state();
  // Kept so that the caller's own level is back in force once the file has been shown.
  const uint8_t level = ps.security_level;
  ps.security_level = core::kSecurityNoRemoteUser;
  transfer::show_file({.name = path.c_str()});
  ps.security_level = level;
}

void remote_command_prompt() {
  const core::ProgramState& ps = core::program_state();
  out(kCommandPrompt);
  core::set_command("");
  const LineEnd end = commands::console_read_line_within(ps.input_mask, core::command_line, kCommandSize,
                                                         commands::kEchoPlain, kCommandIdleUnits);
  if (end == LineEnd::TimedOut) out(kTimeLimit);
  if (end == LineEnd::TimedOut || end == LineEnd::LocalEscape) {
    // This clears remote_active, which stops the host's loop of prompts.
    end_call();
    return;
  }
  commands::run_command_line();
  bool& program_timed_out = commands::system_command_state().caller_timed_out;
  if (program_timed_out) {
    // Cleared before the call ends, so that the flag cannot end a later call after its first
    // command.
    program_timed_out = false;
    out(kTimeLimit);
    end_call();
  }
}

LoginResult call_back() {
  core::ProgramState& ps = core::program_state();
  HostState& h = host_state();
  h.in_callback = true;
  console_puts(kBothChannels, console_window(), kCallbackNotice);
  // Must come before DTR drops, so that the notice has time to reach the caller.
  hang_up_after_output();
  console_puts(core::kChannelLocal, console_window(), kCallbackDelay);
  set_dtr(false);
  serial::pause(kCallbackPause);
  set_dtr(true);

  ps.remote_active = false;
  const bool command_file_was_active = ps.command_file_active;
  // While this is set, ask answers yes without waiting for a key, so a question during dialling
  // does not hold up the host.
  ps.command_file_active = true;
  // The number comes from the logged-in user's record, which end_call empties, so the call must
  // not be ended that way before this point.
  const std::string number = security::field_text(security::security_state().current_user.callback_number);
  core::set_command(("CALL " + number).c_str());
  LoginResult result = LoginResult::Failed;
  // The host dials its own stored number: the caller's level, whose rules are for what a caller
  // types (no colon below level 2, so no host:port), is not in force for it.
  const uint8_t caller_level = ps.security_level;
  ps.security_level = core::kSecurityNoRemoteUser;
  const core::CommandStatus dialled = commands::run_command_line();
  ps.security_level = caller_level;
  if (dialled == core::kStatusDone) {
    console_puts(core::kChannelLocal, console_window(), kReconnected);
    // The caller is on the line again: the login watches the carrier as in any call.
    ps.remote_active = true;
    ps.output_mask = ps.input_mask = kBothChannels;
    // The statistics count from here, leaving out the first call and the wait.
    restart_call_clock();
    result = remote_login(false);
  } else {
    console_puts(core::kChannelLocal, console_window(), kCallbackFailed);
  }
  // Set after a failed dial too; the host loop then runs end_call, which clears it.
  ps.remote_active = true;
  h.in_callback = false;
  ps.command_file_active = command_file_was_active;
  return result;
}

}  // namespace quorin::remote
