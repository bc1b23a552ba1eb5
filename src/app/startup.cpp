#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/status_line.h"
#include "commands/dispatcher.h"
#include "commands/help_index.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/own_settings.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "directory/directory_file.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/window.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
#include "terminal/terminal_loop.h"

namespace quorin::app {

namespace {

using screen::Window;

constexpr const char* kNoDirectory = "\nEXITING QUORIN: No Telephone Directory\n";
constexpr const char* kScreenModeWarning = "\nWARNING: Screen mode incorrect.\nQUORIN requires 80 columns.";
constexpr const char* kTerminalActive =
    "       *** Terminal Active ***\n Press SCROLL LOCK (F12) for Windows\n     or ALT-H for Terminal HELP.";
constexpr const char* kBannerLines[] = {
    "                   QUORIN\n", "\n", "          Telecommunications  System\n", "\n",
    "             VERSION 3.10  012886",
};
constexpr const char* kPhoneDirectory = "PHONE";
// Limits both the words kept in the app state and those joined into the start-up command.
constexpr size_t kMaxCommandWords = 32;

constexpr int kZoomSteps = 7;
constexpr uint16_t kBannerPauseUnits = 50;
constexpr uint8_t kResetBitRate = 2;  // 300 bit/s
constexpr const char* kModemReset = "ATZ\r";
constexpr int kTerminalStartRow = 10;

constexpr int kModeMonochrome = 7;

// Leaves both windows open: the frame belongs to the caller, which closes the shared dialog window
// first and then the frame.
void show_banner(Window& frame) {
  Window& box = screen::dialog_state().dialog_window;
  screen::hide_cursor();
  screen::window_define(frame, 0, 24, 0, 79, &screen::box_double);
  screen::window_open(frame);
  int top = 1, bottom = 23, left = 1, right = 78;
  screen::window_define(box, top, bottom, left, right, &screen::box_single);
  screen::window_open(box);
  // Seven steps shrink the box from rows 1-23 and columns 1-78 to rows 8-16 and columns 15-64. It
  // is closed each time before its record gets new bounds.
  for (int i = 0; i < kZoomSteps; ++i) {
    serial::pause(0);
    screen::window_close(box);
    serial::pause(0);
    ++top;
    --bottom;
    left += 2;
    right -= 2;
    screen::window_define(box, top, bottom, left, right, &screen::box_single);
    screen::window_open(box);
  }
  for (const char* line : kBannerLines) screen::window_puts_all(line, box);
}

}  // namespace

std::optional<std::string> home_directory_from(const char* variable, const std::string& current_directory) {
  // Only an unset variable falls back to the current directory; one that is set but empty becomes
  // a lone backslash.
  std::string home = variable != nullptr ? std::string(variable) : current_directory;
  if (home.empty() || (home.back() != '\\' && home.back() != '/')) home.push_back('\\');
  // Tested after the backslash is added: 78 characters without one become 79 and pass, while 79
  // become 80 and are refused.
  if (home.size() > kHomeDirectoryMax) return std::nullopt;
  return home;
}

void find_home_directory() {
  const char* variable = std::getenv("QUORIN");
  const auto home = home_directory_from(variable, platform::dos_current_directory());
  if (!home) {
    // A cut path would name some other directory, and every file would go there.
    const std::string text = "\nEXITING QUORIN: HomeDirectory longer than " + std::to_string(kHomeDirectoryMax) +
                             " characters:\n" + (variable != nullptr ? variable : platform::dos_current_directory()) +
                             "\n";
    console_message(text.c_str());
    end_program(kExitNoDirectory);
  }
  core::config_file_state().home_directory = *home;
}

void check_screen_mode() {
  AppState& s = app_state();
  core::ConfigRecord& cfg = core::config();
  const platform::VideoMemory* v = platform::pc().video;
  // Without video memory mode 3 is assumed. Mode 2 is treated as 3, so a change between those two
  // does not reset the colours.
  int mode = v != nullptr ? static_cast<int>(v->mode()) : 3;
  if (mode == 2) mode = 3;
  // Colours saved under another mode are replaced by the defaults, and the new mode is recorded so
  // this happens once per change.
  if (mode != cfg.video_mode) {
    std::memcpy(cfg.colors, core::kDefaultColors, sizeof cfg.colors);
    cfg.video_mode = static_cast<uint8_t>(mode);
  }
  // Modes 0 and 1 have 40 columns; the user is warned, but the program carries on.
  if (mode == 0 || mode == 1) screen::ask(kScreenModeWarning);
  uint8_t* c = cfg.colors;
  const bool mono = mode == kModeMonochrome;
  if (!mono) {
    screen::set_border_colour(c[6]);
    screen::set_clear_background(c[3]);
  } else {
    // Monochrome overwrites these colours in the configuration record itself, not in a copy.
    c[1] = c[3] = c[8] = 0;
    c[0] = c[2] = c[4] = c[5] = 7;
    screen::set_clear_background(0);
  }
  s.received_attr = screen::make_attr(c[5], c[3]);
  s.echo_attr = screen::make_attr(c[4], c[3]);
  s.menu_attr = screen::menu_bar_attr();
  s.highlight_attr = screen::make_attr(c[2], c[1]);
  // The window and the emulation hold their own copies of the attributes, so they must be updated
  // together with the app state.
  s.terminal_window.attr = s.received_attr;
  terminal::emulation_state().received_attr = s.received_attr;
  terminal::emulation_state().echo_attr = s.echo_attr;
  terminal::emulation_state().current_attr = s.received_attr;
}

// The first character picks the command: \"/5\" gives \"CALL 5\", \"-CLS\" gives \"CLS\" and
// \"LOGIN\" gives \"EXEC LOGIN\". A leading \"!\" or no words means no command. Further words are
// appended with a space before each.
bool build_startup_command(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty() || words[0][0] == '!') return false;
  const std::string& first = words[0];
  if (first[0] == '/') {
    core::set_command("CALL ");
    core::append_command(first.c_str() + 1);
  } else if (first[0] == '-') {
    core::set_command(first.c_str() + 1);
  } else {
    core::set_command("EXEC ");
    core::append_command(first.c_str());
  }
  for (size_t i = 1; i < words.size() && i < kMaxCommandWords; ++i) {
    core::append_command(" ");
    core::append_command(words[i].c_str());
  }
  return true;
}

void start_up(const std::vector<std::string>& words) {
  AppState& s = app_state();
  s.command_words.assign(words.begin(), words.begin() + static_cast<long>(std::min(words.size(), kMaxCommandWords)));
  driver::Driver* drv = core::program_state().driver;

  core::ConfigRecord& cfg = core::config();
  cfg.reserved[0] = cfg.reserved[1] = 0;
  std::memcpy(cfg.colors, core::kDefaultColors, sizeof cfg.colors);
  find_home_directory();
  if (s.provide_home_files) s.provide_home_files();
  define_screen_layout();
  cfg.default_settings = core::default_comm_settings();
  core::read_config();
  core::read_own_settings();
  terminal::reset_host_charset();
  check_screen_mode();

  if (directory::open_directory(kPhoneDirectory) == 0) {
    console_message(kNoDirectory);
    end_program(kExitNoDirectory);
  }
  commands::load_help_index();

  const bool no_words = s.command_words.empty();
  Window frame;
  const bool banner = no_words && (drv == nullptr || drv->carrier_detect() == 0);
  if (banner) show_banner(frame);
  screen::hide_cursor();
  serial::line_state().carrier_state = 0;
  if (no_words) serial::pause_abortable(kBannerPauseUnits);
  if (banner) {
    screen::window_close(screen::dialog_state().dialog_window);
    screen::window_close(frame);
  }

  s.current_menu = kMenuSettings;
  for (int& m : s.menu_selection) m = 1;
  for (int& m : s.method_selection) m = 1;
  directory::directory_state().selection = 1;
  core::program_state().output_mask = core::kChannelLocal;
  core::program_state().input_mask = core::kChannelLocal;

  draw_menu_bar();
  screen::window_open(s.terminal_window);
  terminal::clear_terminal();

  core::load_default_settings();
  if (serial::carrier_watch() == 0 && drv != nullptr) {
    show_status_word(serial::kWordReset);
    drv->set_bit_rate(kResetBitRate);
    serial::send_string(kModemReset);
    serial::drain_line();
    drv->set_bit_rate(static_cast<uint8_t>(core::active_settings().bit_rate));
    serial::init_modem();
  }

  Window& notice = screen::dialog_state().dialog_window;
  // Six columns wider than the PC's, for the F12 that the terminal presses as Scroll Lock.
  screen::window_define(notice, 2, 6, 19, 59, &screen::box_single);
  screen::window_open(notice);
  screen::window_puts_all(kTerminalActive, notice);

  screen::window_set_cursor(kTerminalStartRow, 0, s.terminal_window);
  if (s.sync_capture) s.sync_capture();
  draw_status_line();
  place_terminal_cursor();

  if (build_startup_command(s.command_words)) commands::run_command_line();
}

}  // namespace quorin::app
