#include "terminal/terminal_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "serial/line.h"
#include "serial/modem.h"
#include "terminal/ansi_emulation.h"
#include "terminal/ansi_keys.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/printer.h"
#include "terminal/recording.h"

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

// Bytes taken from the line before the next look at the keyboard and the carrier: a flood costs
// one look a run instead of one a byte, and a run is drawn in well under a millisecond, so a key
// typed meanwhile still acts at once.
constexpr size_t kReceiveRun = 1024;

constexpr uint8_t kSessionEnd = 255;
constexpr int kCommandDone = 2;
constexpr int kCommandPromptMax = 79;
constexpr const char* kCommandPrompt = "Command: ";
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
    // A terminal has no Scroll Lock (F12 stands in) and keeps its PrtSc to itself.
    " SCROLL LOCK (F12) - Windows\n",
    " CTL-HOME - Clear Screen\n",
    " Other ALT letters go to an ANSI host\n",
    nullptr,
};
// Leaves out the closing nullptr, so the ten entries count as nine lines.
constexpr int kHelpLineCount = static_cast<int>(std::size(kHelpLines)) - 1;

core::CommSettings& settings() { return core::active_settings(); }
// Needs a driver to be installed before terminal mode starts, as the pointer is used without a
// test.
driver::Driver& line() { return *core::program_state().driver; }

void toggle(platform::Le16& flag) { flag = flag != 0 ? 0 : 1; }

// --- bytes to the line ---

void send_raw(uint8_t byte) {
  // Waits for as long as the driver has no room; there is no timeout.
  driver::Driver& d = line();
  while (d.transmit_ready() == 0) {
  }
  d.send_byte(byte);
}

void echo_typed(uint8_t byte) {
  if (settings().local_echo == 0) return;
  EmulationState& es = emulation_state();
  // The flag marks the byte as typed here only while display_char draws it; cleared at once, it
  // cannot colour received text.
  es.echo = true;
  display_char(byte);
  es.echo = false;
}

void send_typed(uint8_t byte) {
  if (byte >= 0x80 && typed_as_utf8()) {
    for (char c : platform::cp437_to_utf8(byte)) {
      send_raw(static_cast<uint8_t>(c));
      echo_typed(static_cast<uint8_t>(c));
    }
    return;
  }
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
  // The bound covers a filter that fills its array with no closing NUL. The NUL itself is not
  // searched, so a received NUL never matches.
  const size_t length = strnlen(filter, sizeof(core::config().filter_string));
  return std::memchr(filter, byte, length) != nullptr;
}

// The filter, DEL shown as BS, the emulation; false when the filter dropped it.
bool show_received(uint8_t byte) {
  if (filtered(byte)) return false;
  // Changed only after the filter test, so a filter holding BS does not drop a received DEL.
  if (byte == kDel) byte = kBs;
  emulation_state().echo = false;
  display_char(byte);
  return true;
}

// Hands the host's bytes to the ZMODEM auto-start: true when one of them completed a header that
// ran a transfer. The transfer leaves the terminal's cursor where the host's text put it.
bool started_transfer(std::span<const uint8_t> bytes) {
  // Looked up once a run: every byte the host sends passes here.
  const auto& watch = core::hooks().terminal_byte;
  if (!watch) return false;
  platform::VideoMemory* video = platform::pc().video;
  const int row = video != nullptr ? video->cursor_row() : 0;
  const int col = video != nullptr ? video->cursor_col() : 0;
  for (const uint8_t b : bytes) {
    if (!watch(b)) continue;
    if (video != nullptr) video->set_cursor(row, col);
    return true;
  }
  return false;
}

// The receive steps for one byte; true when it started a transfer.
bool receive_one(uint8_t byte) {
  // Below 8 bits bit 7 is parity or noise, never data.
  if (settings().word_length != kWordLength8) {
    byte &= kSevenBitMask;
    if (byte == kNul) return false;
  }
  record_received(byte);
  if (show_received(byte) && byte == kCr && settings().display_cr == kDisplayCrLf) show_received(kLf);
  return started_transfer(std::span(&byte, 1));
}

// New keys come in only when the keyboard is polled, so the buffer cannot change inside a run: a
// key already typed acts after the byte in hand, as it would with a poll after every byte.
// The receive steps for a run of bytes; true when one of them started a transfer.
bool show_run(const uint8_t* run, size_t got) {
  // Printable text the filter lets through needs none of the receive steps (no parity bit to
  // clear, no DEL, no CR): it goes to the emulation as a run.
  const bool filtering = settings().in_filter != 0;
  const auto plain = [filtering](uint8_t b) { return b >= 0x20 && b < kDel && !(filtering && filtered(b)); };
  for (size_t i = 0; i < got;) {
    size_t end = i;
    while (end < got && plain(run[end])) ++end;
    bool started = false;
    if (end == i) {
      started = receive_one(run[i++]);
    } else {
      const std::span<const uint8_t> text(run + i, end - i);
      record_received(text);
      emulation_state().echo = false;
      display_text(text);
      started = started_transfer(text);
      i = end;
    }
    // What came after a header that started a transfer was the transfer's (the rest of the host's
    // opening): it is not shown once the transfer is over.
    if (started) return true;
  }
  return false;
}

void receive_run() {
  const platform::BiosKeyboard* keyboard = platform::pc().keyboard;
  uint8_t run[kReceiveRun];
  const size_t most = keyboard != nullptr && keyboard->key_buffered() ? 1 : kReceiveRun;
  if (!show_run(run, line().receive_bytes(std::span(run, most)))) return;
  // The host's text that the transfer read past its end is shown now, as if it had just come.
  std::vector<uint8_t>& returned = core::program_state().returned_to_terminal;
  while (!returned.empty()) {
    const size_t n = std::min(returned.size(), sizeof run);
    std::copy_n(returned.begin(), n, run);
    returned.erase(returned.begin(), returned.begin() + static_cast<std::ptrdiff_t>(n));
    show_run(run, n);
  }
}

void load_cursor_from_screen() {
  const Window& w = terminal_window();
  const platform::VideoMemory* video = platform::pc().video;
  if (video == nullptr) return;
  TerminalState& ts = terminal_state();
  // Screen position to window position: with the window's top at 1, screen row 5 becomes row 4.
  ts.cursor_row = static_cast<int16_t>(video->cursor_row() - w.top);
  ts.cursor_col = static_cast<int16_t>(video->cursor_col() - w.left);
}

// --- hot keys ---

// The message line says what it is for, and the line is edited in the rest of it.
int16_t edit_command_line() {
  screen::open_notice(kCommandPrompt);
  const Window& line = screen::dialog_state().message_line;
  Window field;
  const int prompt_width = static_cast<int>(std::strlen(kCommandPrompt));
  screen::window_define(field, line.top, line.bottom, line.left + prompt_width, line.right, &screen::box_none);
  field.margin_left = 0;
  field.margin_right = 0;
  field.attr = line.attr;
  screen::window_open(field);
  const int width = field.right - field.left + 1;
  const int16_t result = screen::line_edit(core::command_line, std::min(kCommandPromptMax, width - 1), field);
  screen::window_close_restored(screen::dialog_state().message_line);
  return result;
}

void edit_and_run_command() {
  TerminalState& ts = terminal_state();
  if (edit_command_line() != screen::kKeyEnter) return;
  std::memcpy(ts.last_command, core::command_line, sizeof(ts.last_command));
  core::run_command_line();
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
  // Has to follow the toggle: it tests the new setting and takes it back to OFF when no printer is
  // ready.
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
  // Ends the copy even when the stored entry fills all its bytes, since decoding and sending both
  // rely on a closing NUL.
  text[sizeof(text) - 1] = '\0';
  core::decode_caret_notation(text);
  serial::line_state().text_mode = true;
  serial::send_string(text);
  serial::line_state().text_mode = false;
  if (settings().local_echo != 0) {
    Window& w = terminal_window();
    // Drawn straight into the window rather than through display_char, so the emulation does not
    // interpret this echo.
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

bool is_hot_key(int16_t key) {
  if (key >= 0) return false;
  const int scan = -key;
  if (scan >= kScanAlt1 && scan < kScanAlt1 + static_cast<int>(core::kAltKeyCount)) return true;
  for (const HotKey& h : kHotKeys) {
    if (h.scan == scan) return true;
  }
  return false;
}

void send_sequence(const std::string& bytes) {
  for (char c : bytes) {
    send_raw(static_cast<uint8_t>(c));
    echo_typed(static_cast<uint8_t>(c));
  }
}

// Extended keys arrive as negated scan codes. -0x7A, for instance, gives scan 0x7A and index 2,
// the entry for ALT-3. Other scan codes are looked up in kHotKeys, and one found in neither place
// does nothing.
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
}

// Looks up the registered window on each call, so a window registered later takes over from the
// built-in one, which is set up once on first need.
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
  tell_line_emulation();
  const uint16_t emulation = settings().emulation;
  if (emulation == kEmulationAscii || emulation == kEmulationCtrl) emulation_state().current_attr = 7;
  // A cursor the host hid stays hidden only in the terminal: the menus and boxes show theirs.
  const bool host_hid_cursor = emulation == kEmulationAnsi && ansi_state().cursor_hidden;
  if (platform::VideoMemory* video = platform::pc().video) video->set_cursor_hidden(host_hid_cursor);

  for (;;) {
    // What has arrived, up to a run, then one look at the keyboard, so keys are never starved by
    // a stream.
    receive_run();

    const screen::KeyPress press = screen::read_key_press();
    int16_t key = press.code;
    if (key == screen::kKeyNone) continue;
    const uint16_t emu = settings().emulation;
    const uint16_t raw = press.bios;
    if (emu == kEmulationVt100 || emu == kEmulationVt52) {
      key = translate_key(key, raw);
      if (key == screen::kKeyNone) continue;
    } else if (emu == kEmulationAnsi) {
      const std::string sequence = ansi_key_sequence(raw, emulation_state().keypad_modes, is_hot_key(key));
      if (!sequence.empty()) {
        send_sequence(sequence);
        continue;
      }
    }
    if (key == kBs && raw == screen::kRawBackspace && backspace_byte() == kDel) {
      // The host erases with DEL; a local echo erases as Backspace does.
      send_raw(kDel);
      echo_typed(kBs);
      continue;
    }
    if (key > 0) {
      send_typed(static_cast<uint8_t>(key));
    } else if (key == screen::kKeyDel) {
      send_typed(kDel);
    } else if (raw == kRawCtrlAt) {
      send_typed(kNul);
    } else {
      if (platform::VideoMemory* video = platform::pc().video) video->set_cursor_hidden(false);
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
    // Comes last, after the hot key's action and the status line, so that the cursor ends up in
    // the terminal window.
    screen::window_place_cursor(terminal_window());
  }
}

}  // namespace quorin::terminal
