#include "commands/console.h"

#include <cstdarg>
#include <cstdio>

#include "commands/show_message.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "platform/pc.h"
#include "serial/line.h"
#include "serial/timers.h"

namespace quorin::commands {
namespace {

using platform::ascii::kBs;
using platform::ascii::kLf;
using platform::ascii::kCr;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kFullStop = '.';
using platform::ascii::kDel;
using platform::ascii::kEsc;
constexpr int kSevenBits = 0x7F;
constexpr int kDataFF = 0xFF;

// The call-lost signal at the end of a line the caller never finished.
constexpr uint32_t kLostLineHz = 2700;
constexpr uint32_t kLostLineDuration = 200;

ConsoleState g_state;

bool local(uint8_t bits) { return (bits & core::kChannelLocal) != 0; }
bool remote(uint8_t bits) { return (bits & core::kChannelRemote) != 0; }

driver::Driver* line_driver() { return core::program_state().driver; }

// A waiting received character's low 7 bits (0 when the input filter dropped it), or -1 when
// nothing waits.
// A caller's byte as a character: seven bits, except that a telnet caller's 0xFF (IAC IAC on the
// wire) is a byte of data, not the rubout its seven bits would make.
int caller_char(int raw) { return raw == kDataFF ? raw : raw & kSevenBits; }

int take_received() {
  driver::Driver* d = line_driver();
  if (d == nullptr || d->receive_ready() == 0) return -1;
  return caller_char(serial::receive_char());
}

// What a limited reading gives when it gives up.
constexpr int16_t kReadTimedOut = -2;
// These two results are negative so that they cannot be taken for an ASCII character; read_line
// passes them on and console_read_line_within turns them into a LineEnd.
constexpr int16_t kReadLocalEscape = -3;

bool caller_carrier_gone() {
  const core::ProgramState& s = core::program_state();
  // A direct connection is exempt from the carrier test, so a carrier state of 0 does not end its
  // reading.
  return s.remote_active && !s.direct_connect && serial::line_state().carrier_state == 0;
}

}  // namespace

ConsoleState& console_state() { return g_state; }
void reset_console_state() { g_state = ConsoleState{}; }

screen::Window& console_window() {
  screen::Window* registered = screen::window_layer().terminal_window;
  return registered != nullptr ? *registered : screen::screen_window();
}

void console_printf(uint8_t destinations, screen::Window& w, const char* format, ...) {
  char text[kConsoleBufferSize];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the full text would have had. A text of 100 characters just fits;
  // from 101 on it is cut and counted.
  if (static_cast<size_t>(length) >= sizeof text) ++g_state.texts_cut;
  if (local(destinations)) screen::window_write_text(text, w);
  if (remote(destinations)) console_puts(core::kChannelRemote, w, text);
}

void console_puts(uint8_t destinations, screen::Window& w, const char* text) {
  for (; *text != '\0'; ++text) console_putc(destinations, w, static_cast<uint8_t>(*text));
}

void console_putc(uint8_t destinations, screen::Window& w, uint8_t ch) {
  if (local(destinations)) screen::window_putc(ch, w);
  // Without a driver the remote half is skipped silently, so callers need not check for one.
  if (remote(destinations) && line_driver() != nullptr) serial::send_char(ch);
}

namespace {

int16_t next_char(uint8_t sources, IdleLimit* limit) {
  if (local(sources) && remote(sources)) {
    for (;;) {
      const int16_t key = poll_key();
      if (limit != nullptr && key == kEsc) return kReadLocalEscape;
      if (key != 0) return key;
      if (caller_carrier_gone()) return kConsoleCarrierLost;
      const int c = take_received();
      if (c > 0) return static_cast<int16_t>(c);
      if (limit != nullptr && limit->reached()) return kReadTimedOut;
    }
  }
  if (local(sources)) {
    if (limit == nullptr) return screen::get_key();
    for (;;) {
      const int16_t key = screen::read_key();
      if (key == kEsc) return kReadLocalEscape;
      if (key != 0) return key;
      if (limit->reached()) return kReadTimedOut;
    }
  }
  if (remote(sources) && line_driver() != nullptr) {
    for (;;) {
      if (limit != nullptr) {
        if (poll_key() == kEsc) return kReadLocalEscape;
        if (line_driver()->receive_ready() == 0) {
          if (limit->reached()) return kReadTimedOut;
          continue;
        }
      }
      const int c = caller_char(serial::receive_char());
      if (c != 0) return static_cast<int16_t>(c);
    }
  }
  return kConsoleCarrierLost;
}

// The line editor of both readers; returns the character that ended the line.
int16_t read_line(uint8_t sources, char* buffer, size_t size, uint8_t echo_style, IdleLimit* limit) {
  screen::Window& w = console_window();
  size_t length = 0;
  int16_t c = 0;
  for (;;) {
    c = next_char(sources, limit);
    if (c == kConsoleCarrierLost || c == kReadTimedOut || c == kReadLocalEscape || c == kLf || c == kCr) break;
    // Any input counts as activity, including a backspace or a key that is not stored.
    if (limit != nullptr) limit->restart();
    if (c == kBs || c == kDel) {
      // With nothing typed there is nothing to erase, so the echo cannot eat into a prompt in
      // front of the line.
      if (length > 0) {
        --length;
        if (echo_style != kEchoNone) {
          // Steps back, overwrites the character with a space and steps back again, which works
          // for a full stop as well as for plain echo.
          console_putc(sources, w, kBs);
          console_putc(sources, w, kSpace);
          console_putc(sources, w, kBs);
        }
      }
      continue;
    }
    // Extended keys and Scroll Lock have no character to store.
    if (c <= 0) continue;
    // One place is kept for the NUL. With size 9, the ninth character is neither stored nor
    // echoed, but the reading goes on until the line is ended.
    if (length + 1 >= size) continue;
    buffer[length++] = static_cast<char>(c);
    if (echo_style == kEchoPlain)
      console_putc(sources, w, static_cast<uint8_t>(c));
    else if (echo_style != kEchoNone)
      console_putc(sources, w, kFullStop);
  }
  buffer[length] = '\0';
  // What was typed so far is thrown away, so a caller that ignores the result sees an empty line
  // and not half of one.
  if (c == kReadTimedOut || c == kReadLocalEscape) {
    buffer[0] = '\0';
    return c;
  }
  console_puts(sources, w, "\r\n");
  if (c == kConsoleCarrierLost) {
    buffer[0] = '\0';
    screen::tone(kLostLineHz, kLostLineDuration);
  }
  return c;
}

}  // namespace

int16_t console_getc(uint8_t sources) { return next_char(sources, nullptr); }

void console_read_line(uint8_t sources, char* buffer, size_t size, uint8_t echo_style) {
  if (buffer == nullptr || size == 0) return;
  read_line(sources, buffer, size, echo_style, nullptr);
}

LineEnd console_read_line_within(uint8_t sources, char* buffer, size_t size, uint8_t echo_style,
                                 uint16_t idle_units) {
  if (buffer == nullptr || size == 0) return LineEnd::Typed;
  // The idle time starts here, in the constructor, before the first character is awaited.
  IdleLimit limit(idle_units);
  switch (read_line(sources, buffer, size, echo_style, &limit)) {
    case kConsoleCarrierLost: return LineEnd::CarrierLost;
    case kReadTimedOut: return LineEnd::TimedOut;
    case kReadLocalEscape: return LineEnd::LocalEscape;
    default: return LineEnd::Typed;
  }
}

int16_t wait_key_or_remote() {
  for (;;) {
    const int16_t key = poll_key();
    if (key != 0) return key;
    const int c = take_received();
    // Zero is accepted here, unlike in next_char, so even a filtered character ends the wait.
    if (c >= 0) return static_cast<int16_t>(c);
  }
}

int16_t poll_key() {
  const int16_t key = screen::read_key();
  return key > 0 ? key : 0;
}

int16_t poll_key_or_remote() {
  // During a transfer the received bytes are left alone, so that this poll does not take them out
  // of the transfer's stream.
  if (remote(core::program_state().input_mask) && !core::program_state().transfer_active) {
    const int c = take_received();
    if (c >= 0) return static_cast<int16_t>(c);
  }
  return screen::read_key();
}

void IdleLimit::restart() {
  const platform::TickTime now = platform::pc().clock->now();
  // Works in ticks since day 0, in 64 bits so that the product with the day number does not
  // overflow. The extra tick makes up for the part of the current one already gone. Dividing
  // afterwards carries past midnight: 5 ticks before the day ends, a limit of 10 ticks gives the
  // next day, tick 6.
  const uint64_t total = static_cast<uint64_t>(now.day) * platform::kTicksPerDay + now.ticks +
                         static_cast<uint64_t>(idle_units_) * serial::kTicksPerUnit + 1;
  until_ = {static_cast<uint32_t>(total / platform::kTicksPerDay), static_cast<uint32_t>(total % platform::kTicksPerDay)};
}

// Keeps the idle wait's wake-up for the limit; other waits may have taken the slot meanwhile.
bool IdleLimit::reached() {
  platform::Pc& pc = platform::pc();
  if (pc.clock->now() >= until_) return true;
  pc.idle->wake_at(platform::WakeSlot::Deadline, pc.clock->ns_at(until_));
  return false;
}

void install_console_hooks() {
  core::hooks().show_message = show_message;
  core::hooks().poll_key_or_remote = poll_key_or_remote;
}

}  // namespace quorin::commands
