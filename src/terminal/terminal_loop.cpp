#include "terminal/terminal_loop.h"

#include <cstring>
#include <iterator>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/printer.h"

namespace quorin::terminal {

namespace {

using screen::Window;

using platform::ascii::kNul;
using platform::ascii::kBs;
using platform::ascii::kLf;
using platform::ascii::kCr;
using platform::ascii::kDel;
constexpr uint8_t kSevenBitMask = 0x7F;

constexpr uint16_t kWordLength8 = 3;  // index 3 of 5..8 bits
constexpr uint16_t kEnterCrLf = 1;
constexpr uint16_t kDisplayCrLf = 1;
constexpr uint16_t kRawCtrlAt = 0x0300;  // Ctrl-@: scan code 3, ASCII 0

constexpr uint8_t kSessionEnd = 255;
constexpr int kCommandDone = 2;
constexpr int kCommandPromptMax = 79;
constexpr int kHelpTopRow = 10;

// Scan codes of the hot keys.
constexpr uint8_t kScanAltC = 0x2E;
constexpr uint8_t kScanAltR = 0x13;
constexpr uint8_t kScanAltD = 0x20;
constexpr uint8_t kScanAltE = 0x12;
constexpr uint8_t kScanAltP = 0x19;
constexpr uint8_t kScanAltS = 0x1F;
constexpr uint8_t kScanAltH = 0x23;
constexpr uint8_t kScanAltZ = 0x2C;
constexpr uint8_t kScanAltL = 0x26;
constexpr uint8_t kScanCtrlHome = 0x77;
constexpr uint8_t kScanAlt1 = 0x78;  // ALT-1 .. ALT-9, ALT-0 follow in order

constexpr const char* kHelpLines[] = {
    "                TERMINAL HELP\n",
    " ALT-C - Command Line    ALT-P - Toggle Print\n",
    " ALT-D - Disconnect      ALT-S - Toggle Save\n",
    " ALT-E - Toggle Echo     ALT-R - Re-execute\n",
    " ALT-H - This Help Menu  ALT-X - Exit to DOS\n",
    " ALT-L - List Save File  ALT-Z - Send Break\n",
    " \n",
    " SHIFT-PrtSc - Print Screen\n",
    " SCROLL LOCK - Windows  CTL-HOME - Clear Screen\n",
    nullptr,
};
constexpr int kHelpLineCount = static_cast<int>(std::size(kHelpLines)) - 1;

core::CommSettings& settings() { return core::active_settings(); }
driver::Driver& line() { return *core::program_state().driver; }

void toggle(platform::Le16& flag) { flag = flag != 0 ? 0 : 1; }

// --- bytes to the line ---

void send_raw(uint8_t byte) {
  driver::Driver& d = line();
  while (d.transmit_ready() == 0) {
  }
  d.send_byte(byte);
}

void echo_typed(uint8_t byte) {
  if (settings().local_echo == 0) return;
  EmulationState& es = emulation_state();
  es.echo = true;
  display_char(byte);
  es.echo = false;
}

void send_typed(uint8_t byte) {
  send_raw(byte);
  echo_typed(byte);
  if (byte == kCr && settings().enter_key == kEnterCrLf) {
    send_raw(kLf);
    echo_typed(kLf);
  }
}

// --- bytes from the line ---

bool filtered(uint8_t byte) {
  if (settings().in_filter == 0) return false;
  const char* filter = core::config().filter_string;
  const size_t length = strnlen(filter, sizeof(core::config().filter_string));
  return std::memchr(filter, byte, length) != nullptr;
}

// The filter, DEL shown as BS, the emulation; false when the filter dropped it.
bool show_received(uint8_t byte) {
  if (filtered(byte)) return false;
  if (byte == kDel) byte = kBs;
  emulation_state().echo = false;
  display_char(byte);
  return true;
}

void receive_one() {
  uint8_t byte = line().receive_byte();
  // Below 8 bits bit 7 is parity or noise, never data.
  if (settings().word_length != kWordLength8) {
    byte &= kSevenBitMask;
    if (byte == kNul) return;
  }
  if (show_received(byte) && byte == kCr && settings().display_cr == kDisplayCrLf) show_received(kLf);
  // A transfer the host started leaves the terminal's cursor where the host's text put it.
  platform::VideoMemory* video = platform::pc().video;
  const int row = video != nullptr ? video->cursor_row() : 0;
  const int col = video != nullptr ? video->cursor_col() : 0;
  if (core::terminal_byte(byte) && video != nullptr) video->set_cursor(row, col);
}

void load_cursor_from_screen() {
  const Window& w = terminal_window();
  const platform::VideoMemory* video = platform::pc().video;
  if (video == nullptr) return;
  TerminalState& ts = terminal_state();
  ts.cursor_row = static_cast<int16_t>(video->cursor_row() - w.top);
  ts.cursor_col = static_cast<int16_t>(video->cursor_col() - w.left);
}

// --- hot keys ---

void edit_and_run_command() {
  TerminalState& ts = terminal_state();
  // The prompt shows the line as it stands; the editor then works on the same text.
  char prompt[core::kCommandLineSize];
  std::memcpy(prompt, core::command_line, sizeof(prompt));
  if (screen::prompt_line(prompt, core::command_line, kCommandPromptMax) != screen::kKeyEnter) return;
  std::memcpy(ts.last_command, core::command_line, sizeof(ts.last_command));
  if (ts.run_command_line) ts.run_command_line();
  // Whatever the command did to the buffer, ALT-R offers this line again.
  std::memcpy(core::command_line, ts.last_command, sizeof(ts.last_command));
}

void new_command() {
  core::command_line[0] = '\0';
  edit_and_run_command();
}

void hang_up_line() { serial::hang_up(); }

void toggle_echo() { toggle(settings().local_echo); }

void toggle_printer() {
  toggle(settings().printer);
  printer_check();
}

void toggle_capture() {
  toggle(settings().save_file);
  sync_capture();
}

void show_help() {
  screen::show_text_box(terminal_state().help_box, kHelpLines, kHelpTopRow, kHelpLineCount);
}

void send_break() { line().send_break(); }

void review() { review_capture(); }

void clear_screen() { clear_terminal(); }

// The entry is decoded in a copy, so the stored text stays exactly as the user typed it.
void send_alt_key(size_t index) {
  char text[core::kAltKeySize];
  std::memcpy(text, core::config().alt_keys[index], sizeof(text));
  text[sizeof(text) - 1] = '\0';
  core::decode_caret_notation(text);
  serial::line_state().text_mode = true;
  serial::send_string(text);
  serial::line_state().text_mode = false;
  if (settings().local_echo != 0) {
    Window& w = terminal_window();
    for (const char* p = text; *p != '\0'; ++p) screen::window_putc(static_cast<uint8_t>(*p), w);
  }
}

struct HotKey {
  uint8_t scan;
  void (*action)();
};

constexpr HotKey kHotKeys[] = {
    {kScanAltC, new_command},    {kScanAltR, edit_and_run_command}, {kScanAltD, hang_up_line},
    {kScanAltE, toggle_echo},    {kScanAltP, toggle_printer},       {kScanAltS, toggle_capture},
    {kScanAltH, show_help},      {kScanAltZ, send_break},           {kScanAltL, review},
    {kScanCtrlHome, clear_screen},
};

void act_on(int16_t key) {
  if (key >= 0) return;
  const int scan = -key;
  if (scan >= kScanAlt1 && scan < kScanAlt1 + static_cast<int>(core::kAltKeyCount)) {
    send_alt_key(static_cast<size_t>(scan - kScanAlt1));
    return;
  }
  for (const HotKey& h : kHotKeys) {
    if (h.scan == scan) {
      h.action();
      return;
    }
  }
}

}  // namespace

TerminalState& terminal_state() {
  static TerminalState state;
  return state;
}

void reset_terminal_state() {
  TerminalState& ts = terminal_state();
  ts.cursor_row = 0;
  ts.cursor_col = 0;
  std::memset(ts.last_command, 0, sizeof(ts.last_command));
  ts.help_box = Window{};
  ts.run_command_line = nullptr;
}

Window& terminal_window() {
  if (Window* registered = screen::window_layer().terminal_window) return *registered;
  static Window built_in = [] {
    Window w;
    screen::window_define(w, kTopRow, kBottomRow, 0, kLastColumn, &screen::box_none);
    w.margin_left = 0;
    w.margin_right = 0;
    return w;
  }();
  return built_in;
}

int clear_terminal() {
  Window& w = terminal_window();
  screen::window_clear(w);
  screen::window_place_cursor(w);
  return kCommandDone;
}

int16_t terminal_loop() {
  TerminalState& ts = terminal_state();
  {
    const Window& w = terminal_window();
    if (platform::VideoMemory* video = platform::pc().video)
      video->set_cursor(w.top + ts.cursor_row, w.left + ts.cursor_col);
  }
  const uint16_t emulation = settings().emulation;
  if (emulation == kEmulationAscii || emulation == kEmulationCtrl) emulation_state().current_attr = 7;

  for (;;) {
    // One received byte, then one look at the keyboard, so keys are never starved by a stream.
    if (line().receive_ready() != 0) receive_one();

    int16_t key = screen::read_key();
    if (key == screen::kKeyNone) continue;
    const uint16_t emu = settings().emulation;
    if (emu == kEmulationVt100 || emu == kEmulationVt52) {
      key = translate_key(key, screen::key_state().last_raw_key);
      if (key == screen::kKeyNone) continue;
    }
    if (key > 0) {
      send_typed(static_cast<uint8_t>(key));
    } else if (key == screen::kKeyDel) {
      send_typed(kDel);
    } else if (screen::key_state().last_raw_key == kRawCtrlAt) {
      send_typed(kNul);
    } else {
      load_cursor_from_screen();
      return key;
    }
  }
}

uint8_t terminal_session() {
  TerminalState& ts = terminal_state();
  for (;;) {
    Window& w = terminal_window();
    ts.cursor_row = w.cursor_row;
    ts.cursor_col = w.cursor_col;
    const int16_t key = terminal_loop();
    Window& after = terminal_window();
    after.cursor_row = ts.cursor_row;
    after.cursor_col = ts.cursor_col;
    if (key == screen::kKeyScrollLock) return kSessionEnd;

    act_on(key);

    core::draw_status_line();
    screen::window_place_cursor(terminal_window());
  }
}

}  // namespace quorin::terminal
