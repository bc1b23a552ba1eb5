#include "commands/system_command.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/console.h"
#include "commands/program_files.h"
#include "commands/show_message.h"
#include "commands/split_words.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/hooks.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "driver/driver.h"
#include "platform/ascii.h"
#include "platform/command_runner.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "terminal/terminal_loop.h"

namespace quorin::commands {

namespace {

constexpr const char* kCannotRun = "\r\nERROR:Cannot run system program.\r\n(COMSPEC path is %s.)";
// What DOS answers a name that is no program, for a caller's program run without the interpreter.
constexpr const char* kNoSuchProgram = "\r\nBad command or file name\r\n";
// The package's own programs: each reaches the program's files (or all of QUORIN) by itself.
constexpr std::string_view kPackagePrograms[] = {"QUORIN", "GATEKEEP", "HUEPAINT", "QUORINCOM"};
constexpr const char* kNoSandbox = "\r\nPrograms cannot be run for callers on this host: %s.\r\n";
constexpr const char* kNetworkKey = "remote.callers_network";
// What a caller's program is told about the caller's screen and text.
constexpr const char* kCallerTerm = "vt100";
constexpr const char* kCallerLang = "C";
constexpr int kBottomRow = 24;
using platform::ascii::kLf;

SystemCommandState g_state;

driver::Driver* line_driver() { return core::program_state().driver; }

// A caller's program runs on a terminal of its own that this program serves from the line, so
// the line is not handed to it (the driver goes on serving this program).
void prepare() {
  driver::Driver* drv = line_driver();
  if (drv != nullptr) {
    if (core::program_state().remote_active) {
      drv->remote_shell_mode(true);
    } else {
      drv->call_clock(driver::kChildStarts);
    }
  }
  platform::Pc& pc = platform::pc();
  if (pc.video != nullptr) pc.video->set_cursor(kBottomRow, 0);
  // Keys typed ahead belong to the screen being left, not to the program.
  if (pc.keyboard != nullptr) {
    while (pc.keyboard->state().pop()) {
    }
    pc.keyboard->take_break();
  }
  screen::close_notice();
}

void restore() {
  driver::Driver* drv = line_driver();
  if (drv != nullptr && !core::program_state().remote_active) drv->call_clock(driver::kChildEnded);
  core::redraw_screen();
  if (core::program_state().remote_active) {
    if (drv != nullptr) drv->remote_shell_mode(false);
  } else {
    core::apply_settings();
  }
  screen::window_putc(kLf, terminal::terminal_window());
}

void report_not_started(const platform::CommandResult& result) {
  terminal::clear_terminal();
  const std::string shown = result.interpreter.empty() ? "not set" : result.interpreter;
  char text[160];
  std::snprintf(text, sizeof text, kCannotRun, shown.c_str());
  show_message(text);
}

// The caller's side of a program run for a remote caller: its output goes to the line, as fast
// as the line takes it, and to the local screen; its input comes from the line and the keyboard,
// where ESC ends it, as a dropped carrier does, and a caller who types nothing for the idle limit.
class CallerLine {
 public:
  CallerLine() {
    side_.send = [](std::span<const uint8_t> bytes) { return send(bytes); };
    side_.receive = [this] { return receive(); };
    side_.must_end = [this] { return must_end(); };
  }
  const platform::CallerSide* side() const { return &side_; }
  bool timed_out() const { return timed_out_; }

 private:
  static size_t send(std::span<const uint8_t> bytes) {
    driver::Driver* drv = line_driver();
    const size_t taken = drv == nullptr ? bytes.size() : std::min(bytes.size(), drv->transmit_room());
    if (drv != nullptr && taken > 0) drv->send_bytes(bytes.first(taken));
    for (const uint8_t b : bytes.first(taken)) console_putc(core::kChannelLocal, console_window(), b);
    return taken;
  }
  int receive() {
    const int16_t key = poll_key();
    if (key == platform::ascii::kEsc) escape_typed_ = true;
    if (key > 0 && key <= 0xFF && key != platform::ascii::kEsc) return key;
    driver::Driver* drv = line_driver();
    if (drv == nullptr || drv->receive_ready() == 0) return -1;
    idle_.restart();
    return drv->receive_byte();
  }
  bool must_end() {
    if (escape_typed_) return true;
    const core::ProgramState& ps = core::program_state();
    if (!ps.direct_connect && serial::carrier_watch() == 0) return true;
    timed_out_ = g_state.caller_idle_units != 0 && idle_.reached();
    return timed_out_;
  }

  platform::CallerSide side_;
  IdleLimit idle_{g_state.caller_idle_units};
  bool escape_typed_ = false;
  bool timed_out_ = false;
};

// Below the highest level a caller's words are the program's own, and none of them may name a
// program file or start one of the package's programs; nothing when they are refused.
std::optional<std::vector<std::string>> caller_words(const char* text) {
  std::vector<std::string> words = program_words(text);
  if (words.empty()) return words;
  std::string_view program = words.front();
  program.remove_prefix(std::min(program.size(), program.rfind('/') + 1));
  std::string upper(program);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  bool refused = std::find(std::begin(kPackagePrograms), std::end(kPackagePrograms), upper) != std::end(kPackagePrograms);
  for (const std::string& word : words) {
    // An option such as if=FILE names a file as well.
    const size_t equals = word.find('=');
    refused = refused || names_program_file(word) || names_program_file_anywhere(word) ||
              (equals != std::string::npos && names_program_file_anywhere(std::string_view(word).substr(equals + 1)));
  }
  if (refused) return std::nullopt;
  return words;
}

// A caller's program gets only what it needs of the host's environment, never its secrets.
std::vector<std::string> caller_environment(const std::string& home) {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path != nullptr && *path != '\0' ? path : platform::kSandboxPath), "HOME=" + home,
          std::string("TERM=") + kCallerTerm, std::string("LANG=") + kCallerLang};
}

platform::CommandResult run(const char* text, const std::string& directory, bool pause_after,
                            std::vector<std::string> words = {}, const platform::SandboxRequest* sandbox = nullptr) {
  platform::CommandOptions options;
  options.working_directory = directory;
  options.hooks = {core::suspend_screen, core::resume_screen};
  options.program_words = std::move(words);
  options.sandbox = sandbox;
  const core::ProgramState& ps = core::program_state();
  CallerLine caller;
  if (ps.remote_active) {
    options.caller = caller.side();
    const char* home = std::getenv("HOME");
    if (sandbox == nullptr) options.environment = caller_environment(home != nullptr ? home : "/");
  }
  if (pause_after && !ps.remote_active && !ps.command_file_active) {
    options.hooks.resume = [] {
      core::after_system_command();
      core::resume_screen();
    };
  }
  const platform::CommandResult result = platform::run_command(text, options);
  if (caller.timed_out()) g_state.caller_timed_out = true;
  return result;
}

}  // namespace

SystemCommandState& system_command_state() { return g_state; }
void reset_system_command_state() { g_state = SystemCommandState{}; }

bool system_command_refused(const char* text) {
  if (!caller_kept_from_program_files() || caller_words(text)) return false;
  show_access_denied();
  return true;
}

core::CommandStatus run_system_command(const char* text) {
  std::vector<std::string> words;
  const bool without_interpreter = caller_kept_from_program_files();
  if (without_interpreter) {
    std::optional<std::vector<std::string>> allowed = caller_words(text);
    if (!allowed) {
      show_access_denied();
      return core::kStatusFailed;
    }
    if (allowed->empty()) return core::kStatusDone;
    words = std::move(*allowed);
  }
  // Below the highest level a program runs confined to the callers' folder, or not at all.
  std::optional<platform::SandboxRequest> sandbox;
  if (without_interpreter) {
    std::string why;
    if (current_callers_folder().empty()) {
      show_access_denied();
      return core::kStatusFailed;
    }
    if (!platform::sandbox_available(why)) {
      char message[200];
      std::snprintf(message, sizeof message, kNoSandbox, why.c_str());
      console_puts(core::kChannelLocal | core::kChannelRemote, console_window(), message);
      return core::kStatusFailed;
    }
    const uint8_t level = core::program_state().security_level;
    sandbox = platform::SandboxRequest{current_callers_folder(), level >= 1, core::own_setting_bool(kNetworkKey, false),
                                    kCallerTerm, kCallerLang};
  }
  prepare();
  const platform::CommandResult result = run(text, "", true, std::move(words), sandbox ? &*sandbox : nullptr);
  if (!result.started) {
    if (without_interpreter) {
      show_message(kNoSuchProgram);
    } else {
      report_not_started(result);
    }
  }
  restore();
  return result.started ? core::kStatusDone : core::kStatusFailed;
}

bool run_in_home_directory(const char* program) {
  prepare();
  const std::string& home = core::config_file_state().home_directory;
  const platform::CommandResult result = run(program, home, false);
  if (!result.started) report_not_started(result);
  restore();
  return result.started;
}

core::CommandStatus sys_command(const core::CommandWords& words) {
  const char* space = std::strchr(words.line, ' ');
  if (space == nullptr) return core::kStatusDone;
  char text[core::kCommandLineSize];
  std::snprintf(text, sizeof text, "%s", space + 1);
  return run_system_command(text);
}

}  // namespace quorin::commands
