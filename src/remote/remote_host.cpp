#include "remote/remote_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "commands/system_command.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "core/settings_tables.h"
#include "directory/dialer.h"
#include "platform/ascii.h"
#include "platform/dos_clock.h"
#include "remote/host_state.h"
#include "remote/host_line.h"
#include "remote/remote_login.h"
#include "screen/dialogs.h"
#include "security/login.h"
#include "security/security_file.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "terminal/capture.h"

namespace quorin::remote {

namespace {

using core::kChannelLocal;
using core::kChannelRemote;
constexpr uint8_t kBothChannels = kChannelLocal | kChannelRemote;
using platform::ascii::kCr;
using platform::ascii::kEsc;
constexpr int16_t kCtrlC = 0x03;

// Numeric result codes, no command echo, extended result codes, the escape character disabled.
constexpr const char* kAnswerSetup = "ATV0E0Q0X1S2=255\r";
constexpr int kRingsRegister = 0;
constexpr int kEscapeRegister = 2;
constexpr int kEscapePlus = 43;
constexpr int kMaxRings = 255;
// An index into kCharsPerSecond, not a speed: entry 2 is 30 characters, or 300 bits, a second.
constexpr uint16_t kRate300 = 2;
// A result code has at most this many characters; a longer run is not one.
constexpr size_t kResultCodeMax = 8;
constexpr uint32_t kDirectToneHz = 5000;
constexpr uint32_t kDirectToneDuration = 50;

// Text-box lines: the list shows each from its second character on, and ends at the null.
constexpr const char* kNoSecurityFile[] = {" No Security File.  You must setup\n", " security before entering remote.\n",
                                           " Cannot enter remote access mode!\n", nullptr};
constexpr const char* kWrongVersion[] = {" Security File is for the wrong\n", " Quorin version.\n",
                                         " Use the reforge utility program.\n", " Cannot enter remote access mode!\n",
                                         nullptr};
constexpr const char* kGoodbye = "\r\nGoodbye...\r\n";
constexpr const char* kNoCallersFolder = "\r\nNo callers' folder: %s.\r\n";
constexpr const char* kCallerDenied = "\r\nAccess Denied!\r\n";
constexpr const char* kLeavingToLocal = "\r\nExiting remote mode to local mode.\r\n";
constexpr const char* kLocalRefused =
    "\r\nERROR: Cannot execute LOCAL command.\r\n Must be in Remote (answer) mode with 'L' option set.\r\n";

enum class CallOutcome { LoggedIn, LoginFailed, Left, ModemReset };

void tell_no_callers_folder(const std::string& why) {
  char text[400];
  std::snprintf(text, sizeof text, kNoCallersFolder, why.c_str());
  commands::console_puts(kChannelLocal, commands::console_window(), text);
}

// A caller below the highest level works in the callers' folder for the whole call; one who
// cannot be put there is not let in.
bool settle_caller() {
  if (!commands::caller_kept_from_program_files()) return true;
  std::string why;
  if (commands::enter_callers_folder(why)) return true;
  tell_no_callers_folder(why);
  commands::console_puts(kChannelRemote, commands::console_window(), kCallerDenied);
  return false;
}

template <size_t N>
void show_box(const char* const (&lines)[N]) {
  screen::Window box;
  screen::show_text_box(box, lines, 8, static_cast<int>(N) - 1);
}

// The word's leading decimal number as a ring count: 1 when it is below 1 or above 255.
uint8_t rings_of(const char* word) {
  uint32_t value = 0;
  for (; screen::is_digit(static_cast<uint8_t>(*word)); ++word) {
    value = value * 10 + static_cast<uint32_t>(*word - '0');
    // Stopping at the first digit that goes over also keeps a long number from overflowing: 300 is
    // refused at its third digit.
    if (value > kMaxRings) return 1;
  }
  return value < 1 ? 1 : static_cast<uint8_t>(value);
}

// False for a word that is no option.
bool take_options(const core::CommandWords& words) {
  HostState& h = host_state();
  for (uint16_t i = 1; i < words.count; ++i) {
    const uint8_t first = screen::upper_case(static_cast<uint8_t>(words.words[i][0]));
    if (first == 'D') {
      core::program_state().direct_connect = true;
    } else if (first == 'L') {
      h.local_allowed = true;
    } else if (screen::is_digit(first)) {
      h.answer_rings = rings_of(words.words[i]);
    } else {
      return false;
    }
  }
  return true;
}

std::string waiting_notice() {
  std::string text = "Awaiting Call...    (ESCape Exits";
  if (core::program_state().direct_connect) text += ", CTRL-C for Direct Connect";
  if (host_state().local_allowed) text += ", Local Cmd Enabled";
  return text + ")";
}

// The call's start for its statistics: when the carrier rose, else (a direct connection) now.
void note_call_start() {
  serial::carrier_watch();
  const serial::LineState& line = serial::line_state();
  std::optional<uint32_t> rose;
  if (line.carrier_state != 0 && !core::program_state().direct_connect) {
    const serial::CallLogRecord& r = line.call_record;
    // 14:05:30 becomes 50400 + 300 + 30 = 50730 seconds since midnight.
    rose = static_cast<uint32_t>(r.hour) * 3600 + static_cast<uint32_t>(r.minute) * 60 + r.second;
  }
  host_state().call_started = security::call_start_seconds(rose, security::seconds_of_day(platform::dos_now().time));
}

// Reads result codes from the modem and keys from the operator until a connection, Ctrl-C (a
// direct connection) or ESC; then the caller logs in.
CallOutcome await_call() {
  core::ProgramState& ps = core::program_state();
  int16_t ended = 0;
  uint16_t rate = 0;
  for (;;) {
    screen::show_notice(waiting_notice().c_str());
    ps.input_mask = kBothChannels;
    char digits[kResultCodeMax + 2] = {};
    size_t count = 0;
    for (;;) {
      const int16_t c = commands::poll_key_or_remote();
      // The carrier watch saw a call end (one that came in while the host set the modem up
      // between calls) and put the user's set-up back: the modem no longer answers until the
      // host's set-up is made again.
      if (c <= 0 && serial::line_state().modem_reinitialised) return CallOutcome::ModemReset;
      if (c <= 0) continue;
      if (c == kCr || c == kEsc || c == kCtrlC) {
        ended = c;
        break;
      }
      if (!screen::is_digit(static_cast<uint8_t>(c))) {
        count = 0;
        continue;
      }
      digits[count++] = static_cast<char>(c);
      if (count > kResultCodeMax) break;
    }
    digits[count] = '\0';
    rate = directory::connect_rate(count == 0 ? 0 : std::atoi(digits));
    if (ended == kEsc || ended == kCtrlC || rate != 0) break;
    ended = 0;
  }
  if (ended == kEsc) {
    core::show_status_word(serial::kWordCanceled);
    return CallOutcome::Left;
  }
  ps.output_mask = ps.input_mask = kBothChannels;
  if (ended == kCtrlC) {
    screen::tone(kDirectToneHz, kDirectToneDuration);
    set_line_rate(host_state().saved_bit_rate);
  } else {
    directory::connect_tune();
    set_line_rate(rate);
  }
  note_call_start();
  return remote_login(ended == kCtrlC) == LoginResult::LoggedIn ? CallOutcome::LoggedIn : CallOutcome::LoginFailed;
}

// Between calls: a caller who rang while the last call was being ended was answered by the modem
// before the host could stop it answering, and heard the host's set-up as data; that call is
// hung up and its end taken by the carrier watch now, so that the user's set-up the watch sends
// comes before the host's, not after it.
void settle_line() {
  if (serial::carrier_watch() == 0) return;
  serial::hang_up();
  serial::carrier_watch();
}

// The modem set to answer after the chosen rings; false when it does not answer.
bool prepare_modem() {
  screen::show_notice("Checking MODEM");
  driver::Driver* line = core::program_state().driver;
  if (line != nullptr && line->modem_check_status() == 0) set_line_rate(kRate300);
  if (serial::modem_command(kAnswerSetup) == 0) return false;
  // Four units are about 0.44 seconds, at 91 units in ten seconds, between the setup and the
  // register command.
  serial::pause(4);
  serial::set_s_register(kRingsRegister, host_state().answer_rings);
  return true;
}

void set_dtr(bool raise) {
  if (driver::Driver* line = core::program_state().driver) line->set_dtr(raise);
}

// Characters a second at each bit-rate setting, ten bits to a character.
constexpr uint16_t kCharsPerSecond[] = {11, 15, 30, 45, 60, 120, 240, 480, 960, 1920, 3840};
// The line holds what the host sent until the bit rate lets it out: up to this many characters.
constexpr uint32_t kCharsHeld = 80;
constexpr uint16_t kLeastDrainUnits = 4;
// Time units (two BIOS ticks each) in ten seconds.
constexpr uint32_t kUnitsPerTenSeconds = 91;

}  // namespace

void hang_up_after_output() {
  const uint16_t rate = std::min<uint16_t>(core::active_settings().bit_rate, std::size(kCharsPerSecond) - 1);
  // At index 2 this is 7280 / 300 = 24, plus 1 for the part rounded off: 25 units, about 2.7
  // seconds. At index 8 it is 7280 / 9600 = 0, plus 1, which the next line raises to 4.
  const uint32_t units = kCharsHeld * kUnitsPerTenSeconds / (10 * kCharsPerSecond[rate]) + 1;
  serial::pause(static_cast<uint16_t>(std::max<uint32_t>(units, kLeastDrainUnits)));
  serial::hang_up();
}

void set_line_rate(uint16_t index) {
  // The setting changes even when there is no driver; hang_up_after_output works out its wait from
  // it.
  core::active_settings().bit_rate = index;
  if (driver::Driver* line = core::program_state().driver) line->set_bit_rate(static_cast<uint8_t>(index));
}

core::CommandStatus remote_command(const core::CommandWords& words) {
  core::ProgramState& ps = core::program_state();
  ps.host_running = true;
  uint16_t& program_idle_limit = commands::system_command_state().caller_idle_units;
  program_idle_limit = kCommandIdleUnits;
  const core::CommandStatus status = remote_host(words);
  program_idle_limit = 0;
  ps.host_running = false;
  core::apply_settings();
  terminal::sync_capture();
  return status;
}

core::CommandStatus remote_host(const core::CommandWords& words) {
  core::ProgramState& ps = core::program_state();
  HostState& h = host_state();
  ps.direct_connect = false;
  h.local_allowed = h.leave_remote = h.in_callback = false;
  h.answer_rings = 1;
  if (!take_options(words)) return core::kStatusBadParameter;

  if (serial::line_state().carrier_state != 0 && !ps.direct_connect) serial::hang_up();
  const int security = security::check_security_file();
  if (security == security::kSecurityFileMissing) {
    show_box(kNoSecurityFile);
    return core::kStatusFailed;
  }
  if (security != security::kSecurityFileOk) {
    show_box(kWrongVersion);
    return core::kStatusFailed;
  }

  std::string why;
  if (!commands::callers_folder(why)) tell_no_callers_folder(why);
  h.saved_bit_rate = core::active_settings().bit_rate;
  serial::send_char(kCr);
  serial::pause_and_flush(5);
  for (;;) {
    screen::show_notice("");
    if (!ps.direct_connect) settle_line();
    if (!ps.direct_connect && !prepare_modem()) {
      const uint16_t carrier = serial::line_state().carrier_state;
      end_call();
      screen::close_notice();
      if (carrier == 0) serial::init_modem();
      return core::kStatusFailed;
    }
    ps.remote_active = true;
    if (h.leave_remote) break;
    serial::line_state().modem_reinitialised = false;
    CallOutcome outcome = await_call();
    if (outcome == CallOutcome::ModemReset) {
      screen::close_notice();
      continue;
    }
    if (outcome == CallOutcome::LoggedIn && !settle_caller()) outcome = CallOutcome::LoginFailed;
    if (outcome == CallOutcome::Left) break;
    screen::close_notice();
    if (outcome == CallOutcome::LoggedIn) {
      while (ps.remote_active && (ps.direct_connect || serial::carrier_watch() != 0)) remote_command_prompt();
    }
    if (serial::line_state().carrier_state == 0 || outcome == CallOutcome::LoginFailed) end_call();
  }
  end_call();
  screen::close_notice();
  core::set_command("");
  serial::set_s_register_once(kEscapeRegister, kEscapePlus);
  serial::pause(2);
  serial::init_modem();
  return core::kStatusDone;
}

core::CommandStatus end_call() {
  core::ProgramState& ps = core::program_state();
  HostState& h = host_state();
  if (serial::line_state().carrier_state != 0) {
    commands::console_puts(kChannelRemote, commands::console_window(), kGoodbye);
    if (!ps.direct_connect) hang_up_after_output();
  }
  if (!ps.direct_connect) serial::set_s_register_once(kRingsRegister, 0);
  set_dtr(false);
  ps.remote_active = false;
  // Outside REMOTE (BYE from a command file) there is no rate of the host's to go back to.
  if (ps.host_running) set_line_rate(h.saved_bit_rate);
  security::UserRecord& user = security::security_state().current_user;
  if (!security::field_text(user.user_id).empty()) {
    security::end_login(h.call_started);
    user = security::UserRecord{};
  }
  ps.security_level = core::kSecurityNoRemoteUser;
  commands::leave_callers_folder();
  set_dtr(true);
  serial::drain_line();
  if (!ps.direct_connect) serial::set_s_register_once(kEscapeRegister, kEscapePlus);
  ps.output_mask = ps.input_mask = kChannelLocal;
  return core::kStatusDone;
}

core::CommandStatus bye_command(const core::CommandWords&) { return end_call(); }

core::CommandStatus local_command(const core::CommandWords&) {
  HostState& h = host_state();
  if (core::program_state().remote_active && h.local_allowed) {
    commands::show_message(kLeavingToLocal);
    h.leave_remote = true;
    end_call();
    return core::kStatusDone;
  }
  commands::show_message(kLocalRefused);
  return core::kStatusFailed;
}

void restart_call_clock() { note_call_start(); }

}  // namespace quorin::remote
