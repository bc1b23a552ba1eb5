// QUORIN: the real platform wired together — tick clock, idle wait, the user's terminal as
// screen and keyboard, the speaker as the terminal's bell, and the resident driver — then the
// start-up and the main loop.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "commands/console.h"
#include "commands/help_index.h"
#include "core/config_file.h"
#include "core/program_state.h"
#include "driver/client/driver_client.h"
#include "platform/display_choice.h"
#include "platform/dos_files.h"
#include "platform/full_screen.h"
#include "platform/pc.h"
#include "platform/shared_files.h"
#include "platform/speaker.h"
#include "platform/standard_options.h"
#include "platform/stop_signals.h"
#include "platform/unique_file.h"
#include "screen/dialogs.h"
#include "serial/call_log_text.h"
#include "serial/line.h"
#include "terminal/recording.h"

namespace {

using namespace quorin;

constexpr const char* kProgram = "quorin";
constexpr const char* kUsage =
    "Usage: quorin [--mono] [--record FILE.cast] [! | /NAME | -COMMAND | COMMAND-FILE] [WORD ...]\n"
    "       quorin --calls [FILE] [--csv]\n";
constexpr const char* kHelp =
    "Usage: quorin [--mono] [--record FILE.cast] [! | /NAME | -COMMAND | COMMAND-FILE] [WORD ...]\n"
    "       quorin --calls [FILE] [--csv]\n"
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
    "  --record FILE  write what the host sends, with its timing, to FILE as an asciinema\n"
    "                 recording (asciinema play FILE shows it again)\n"
    "  --calls [FILE] list the calls in CALLS.LOG (or FILE), one line a call; --csv as CSV\n"
    "  --help         show this help;  --version  show the version\n"
    "\n"
    "Files are kept in $QUORIN (QUORIN.CNF, QUORIN.INI, PHONE.DIR, QUOHELP.HLP, CALLS.LOG),\n"
    "else the current folder. F12 opens the menus, ALT-H lists the terminal's keys, ALT-X ends.\n"
    "The terminal needs at least 80x24: at 80x25 or more the whole PC screen shows; at 80x24\n"
    "the menu bar comes over the top row while the menus are open or the status changes.\n";

constexpr const char* kNotLoaded = "\r\nNot a standalone program: run QUORIN.COM!\r\n";
constexpr const char* kBackToQuorin = "\r\n[Press any key to return to QUORIN]";
constexpr const char* kDriverLost = "\r\nQUORIN: the resident driver (quorincom) has gone away; the program ends.\r\n";

// Set once the screen is up, so that every way out can give the terminal back first.
platform::FullScreen* g_screen = nullptr;

void leave_screen() {
  if (g_screen != nullptr) g_screen->leave();
}

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr int kRecordWidth = 80;   // the terminal window a host writes to
constexpr int kRecordHeight = 24;

// The options of this program alone, taken out of the leading options; the rest (--mono, --help,
// --version and the words) stay in `rest` for the standard reading.
struct QuorinOptions {
  bool calls = false;
  std::optional<std::string> calls_file;
  bool csv = false;
  std::optional<std::string> record_file;
  std::vector<char*> rest;
};

std::optional<QuorinOptions> read_quorin_options(int argc, char** argv, std::string& error) {
  QuorinOptions o;
  o.rest.push_back(argv[0]);
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--calls") {
      o.calls = true;
      if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) o.calls_file = argv[++i];
    } else if (arg == "--csv") {
      o.csv = true;
    } else if (arg == "--record") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = "--record needs a FILE";
        return std::nullopt;
      }
      o.record_file = argv[++i];
    } else if (arg.starts_with("--") && arg != platform::kMonoOption && arg != platform::kHelpOption &&
               arg != platform::kVersionOption) {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    } else if (arg.starts_with("--")) {
      o.rest.push_back(argv[i]);
    } else {
      break;
    }
  }
  o.rest.insert(o.rest.end(), argv + i, argv + argc);
  if (o.csv && !o.calls) {
    error = "--csv goes with --calls";
    return std::nullopt;
  }
  if (o.calls && i < argc) {
    error = "--calls takes one FILE and no words";
    return std::nullopt;
  }
  if (o.calls && o.record_file) {
    error = "--calls and --record do not go together";
    return std::nullopt;
  }
  return o;
}

std::string home_folder() {
  return app::home_directory_from(std::getenv("QUORIN"), platform::dos_current_directory()).value_or("");
}

// --calls: CALLS.LOG one line a call. A cut record at the end is reported, after the whole ones.
int list_calls(const QuorinOptions& o) {
  const std::string path = o.calls_file.value_or(home_folder() + serial::kCallLogName);
  platform::UniqueFile file(platform::dos_fopen(path, "rb"));
  if (file == nullptr) {
    std::fprintf(stderr, "quorin: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return kExitFailure;
  }
  std::vector<uint8_t> bytes;
  uint8_t block[8192];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.insert(bytes.end(), block, block + got);
  const bool read_error = std::ferror(file.get()) != 0;
  file.reset();
  if (read_error) {
    std::fprintf(stderr, "quorin: cannot read %s\n", path.c_str());
    return kExitFailure;
  }
  const serial::CallLogContents log = serial::parse_call_log(bytes);
  std::string out = o.csv ? serial::call_csv_header() : serial::call_text_header();
  for (const serial::CallLogRecord& r : log.records) out += o.csv ? serial::call_csv_line(r) : serial::call_text_line(r);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (log.trailing_bytes != 0) {
    std::fprintf(stderr, "quorin: %s ends in %zu bytes that are no whole call record (a record is %zu bytes)\n",
                 path.c_str(), log.trailing_bytes, sizeof(serial::CallLogRecord));
    return kExitFailure;
  }
  return 0;
}

// The recording's end, on every way out; a write that failed is said once the screen is back.
void end_recording() {
  const std::string failure = terminal::finish_recording();
  if (!failure.empty()) std::fprintf(stderr, "quorin: %s\n", failure.c_str());
}

void print_notes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::printf("QUORIN: %s\r\n", note.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Options come before the command words: "-WORD" there is a start-up command.
  std::string error;
  std::optional<QuorinOptions> own = read_quorin_options(argc, argv, error);
  if (!own) {
    std::fprintf(stderr, "quorin: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  const int rest_count = static_cast<int>(own->rest.size());
  const platform::LeadingOptions options = platform::read_leading_options(rest_count, own->rest.data(), kProgram, kHelp);
  if (options.answered) return 0;
  if (own->calls) return list_calls(*own);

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
    end_recording();
    std::fputs(kDriverLost, stdout);
    print_notes(notes);
    std::_Exit(app::kExitDriver);
  });
  core::program_state().driver = client.get();

  // Opened before the program moves to its home folder, so a relative name is the user's. An
  // existing file is never written over (another session's recording), nor passed on to the
  // programs QUORIN runs.
  platform::UniqueFile recording;
  if (own->record_file) {
    recording.reset(std::fopen(own->record_file->c_str(), "wbxe"));
    if (recording == nullptr) {
      const char* why = errno == EEXIST ? "it exists already; give a new name or remove it" : std::strerror(errno);
      std::fprintf(stderr, "quorin: cannot record to %s: %s\n", own->record_file->c_str(), why);
      return kExitFailure;
    }
  }

  platform::FullScreen display;
  std::string why;
  if (!display.start(clock, gate, platform::choose_video_mode(options.mono), why)) {
    std::fprintf(stderr, "QUORIN %s.\n", why.c_str());
    if (recording != nullptr) {
      recording.reset();
      std::remove(own->record_file->c_str());
    }
    return app::kExitDriver;
  }
  g_screen = &display;
  if (recording != nullptr) {
    const int64_t now = std::time(nullptr);
    if (!terminal::start_recording(std::move(recording), *own->record_file, kRecordWidth, kRecordHeight, now)) {
      leave_screen();
      end_recording();
      return kExitFailure;
    }
    std::atexit(end_recording);
  }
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
    end_recording();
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
  app::install_program_hooks({.suspend = [&display] { display.suspend(); },
                              .resume = [&display] { display.resume(); },
                              .after_system_command = [&display] { display.wait_for_key(kBackToQuorin); }});
  // An installed QUORIN brings its help file and built-in settings into a home that has none.
  app.provide_home_files = [] {
    const std::string shared = platform::shared_files_folder(platform::running_program_path(), QUORIN_SHARED_FOLDER);
    const std::string& home = core::config_file_state().home_directory;
    platform::copy_shared_file_once(shared, home, commands::kHelpFileName);
    platform::copy_shared_file_once(shared, home, core::kConfigFileName);
  };

  std::vector<std::string> words(own->rest.begin() + options.first_word, own->rest.end());
  app::start_up(words);
  app::main_loop();
}
