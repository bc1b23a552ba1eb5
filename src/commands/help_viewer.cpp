/*
 * Finds a topic's start in the help index, then copies the help file from there into a dialog
 * window, line by line. The first character of each line steers the loop: '%' or '!' ends the
 * topic, '#' ends a page and waits for a key, and other lines are shown. A menu's request for help
 * is written as a HELP command line and run through the dispatcher, so it meets the same access
 * checks as a typed one.
 */
#include "commands/help_viewer.h"

#include <cstdio>
#include <string>

#include "commands/console.h"
#include "commands/dispatcher.h"
#include "commands/help_index.h"
#include "commands/show_message.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/window.h"

namespace quorin::commands {

namespace {

constexpr const char* kNoHelp = "\r\nNo Help available.\r\n";
constexpr const char* kHelpMissing = "ERROR: Help File missing.\r\n";
constexpr const char* kHelpWhat = "Help File";
constexpr const char* kEnd = " -- END --";
constexpr const char* kMore = "  -- More --";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kLineEnd = "\n\r";
constexpr const char* kMainTopic = "MAIN";

constexpr size_t kTopicMax = 15;
constexpr size_t kHelpLineTextMax = 8;
constexpr int kMarkerRow = 15;
constexpr int kTop = 6;
constexpr int kLeft = 25;
constexpr int kRows = 18;
constexpr int kColumns = 54;

constexpr int kEndOfTopic1 = '%';
constexpr int kEndOfTopic2 = '!';
constexpr int kEndOfPage = '#';
constexpr int kLineEndByte = 0xFF;
constexpr int16_t kEsc = 27;
constexpr int16_t kCtrlC = 3;

// One line of the topic (without its LF); false at the end of the file with nothing read.
bool read_line(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    // fgetc gives 0 to 255 for a byte and a negative value for EOF, so the byte 0xFF can end a
    // line without being taken for the end of the file.
    if (c == '\n' || c == kLineEndByte) return true;
    line.push_back(static_cast<char>(c));
  }
  // A last line without its end byte still counts as a line; the call after it reports the end.
  return !line.empty();
}

// A lost carrier counts as a refusal, so the page loop ends when the caller is gone.
bool stops_at_more(int16_t answer) {
  return answer == kEsc || answer == 'N' || answer == 'n' || answer == kCtrlC || answer == kConsoleCarrierLost;
}

}  // namespace

core::CommandStatus help_command(const core::CommandWords& words) {
  const core::ProgramState& ps = core::program_state();
  const uint8_t out = ps.remote_active ? ps.output_mask : core::kChannelLocal;
  const bool to_caller = (ps.input_mask & core::kChannelRemote) != 0;

  std::string topic = words.count > 1 ? std::string(words.words[1]).substr(0, kTopicMax) : kMainTopic;
  // The index compares names exactly, so "main" must become "MAIN" before the lookup.
  for (char& c : topic) c = static_cast<char>(screen::upper_case(static_cast<uint8_t>(c)));

  const std::optional<uint16_t> start = help_index().loaded ? help_topic_offset(topic) : std::nullopt;
  if (!start) {
    show_message(kNoHelp);
    return core::kStatusDone;
  }
  platform::UniqueFile file(platform::dos_fopen(core::home_path(kHelpFileName), "rb"));
  screen::Window& w = screen::dialog_state().dialog_window;
  if (file == nullptr) {
    if (ps.remote_active) {
      console_printf(out, w, "%s", kHelpMissing);
    } else {
      core::show_cant_open(kHelpWhat);
    }
    return core::kStatusFailed;
  }
  std::fseek(file.get(), *start, SEEK_SET);

  screen::window_define_size(w, kTop, kLeft, kRows, kColumns, &screen::box_key_help);
  screen::window_open_saved(w);
  if (to_caller) console_puts(core::kChannelRemote, w, kCrLf);

  std::string line;
  for (;;) {
    const bool more = read_line(file.get(), line);
    if (!more || line[0] == kEndOfTopic1 || line[0] == kEndOfTopic2) {
      screen::window_set_cursor(kMarkerRow, 0, w);
      console_puts(out, w, kEnd);
      // At the keyboard the last page stays until a key is pressed; a remote session goes on
      // without waiting.
      if (!ps.remote_active) console_getc(ps.input_mask);
      screen::window_clear(w);
      break;
    }
    if (line[0] == kEndOfPage) {
      screen::window_set_cursor(kMarkerRow, 0, w);
      console_puts(out, w, kMore);
      if (stops_at_more(console_getc(ps.input_mask))) break;
      if (to_caller) console_puts(core::kChannelRemote, w, kCrLf);
      screen::window_clear(w);
      continue;
    }
    line += kLineEnd;
    console_puts(out, w, line.c_str());
  }

  if (to_caller) console_puts(core::kChannelRemote, w, kCrLf);
  screen::window_close_restored(w);
  return core::kStatusDone;
}

core::CommandStatus context_help(int menu, int item, const char* help_menu_line) {
  if (help_menu_line != nullptr) {
    std::string text = "HELP";
    // No blank is put after HELP, so the line must begin with one; otherwise its text would run
    // into the command name.
    text.append(help_menu_line, std::min(std::char_traits<char>::length(help_menu_line), kHelpLineTextMax));
    core::set_command(text.c_str());
  } else {
    char text[32];
    // Menu 2, item 3 gives "HELP 2,3 ": a one-digit item is padded with a blank on the right.
    std::snprintf(text, sizeof text, "%s %1d,%-2d", "HELP", menu, item);
    core::set_command(text);
  }
  return run_command_line();
}

}  // namespace quorin::commands
