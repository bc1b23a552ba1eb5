#include "scripts/ti_command.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/dos_clock.h"
#include "platform/pc.h"
#include "platform/video_memory.h"
#include "screen/box_style.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "scripts/script_state.h"

namespace quorin::scripts {
namespace {

constexpr const char* kTitle = "          Time Delay\n";
constexpr const char* kSpanText = "Waiting for %d hours, %d mins., %d secs..\n";
constexpr const char* kUntilText = "Waiting until %02d:%02d:%02d.\n";
constexpr const char* kEscText = "Depress the 'ESCape' key to cancel";
constexpr const char* kClockFormat = "%02d:%02d:%02d";
constexpr int kClockRow = 0;
constexpr int kClockColumn = 48;
constexpr uint8_t kClockAttr = 0x70;
constexpr int kMaxDigits = 2;
constexpr uint64_t kNanosPerHundredth = 10'000'000;

// At most two digits at `p`: advances past them and gives true when there was one.
bool read_number(const char*& p, int& value) {
  int digits = 0;
  value = 0;
  while (digits < kMaxDigits && std::isdigit(static_cast<unsigned char>(*p)) != 0) {
    value = value * 10 + (*p++ - '0');
    ++digits;
  }
  return digits > 0;
}

bool read_separator(const char*& p, char separator) {
  if (*p != separator) return false;
  ++p;
  return true;
}

// How many of the numbers and separators of `pattern` ('n' a number, else the separator itself)
// match from the start of `word`, each number into the next of `values`.
int match_items(const char* word, const char* pattern, int* values) {
  int items = 0;
  for (const char* p = word; *pattern != '\0'; ++pattern, ++items) {
    const bool matched = *pattern == 'n' ? read_number(p, *values++) : read_separator(p, *pattern);
    if (!matched) break;
  }
  return items;
}

bool bad_time(const TimeOfWord& t) { return t.items == 0 || t.hours > 23 || t.minutes > 59 || t.seconds > 59; }


// The span in real seconds on the monotonic clock, so that neither midnight nor the length of a
// time unit changes it. -1 when it ran out, 0 on ESC.
int wait_span(uint64_t seconds) {
  platform::Pc& pc = platform::pc();
  const uint64_t end = pc.clock->monotonic_ns() + seconds * platform::kNanosPerSecond;
  pc.idle->wake_at(platform::WakeSlot::Pause, end);
  for (;;) {
    if (pc.clock->monotonic_ns() >= end) {
      pc.idle->clear_wake(platform::WakeSlot::Pause);
      pc.idle->activity();
      return -1;
    }
    if (screen::escape_typed()) {
      pc.idle->clear_wake(platform::WakeSlot::Pause);
      return 0;
    }
  }
}

void show_clock(const platform::DosTime& t) {
  platform::VideoMemory* video = platform::pc().video;
  if (video == nullptr) return;
  char text[16];
  std::snprintf(text, sizeof text, kClockFormat, t.hour, t.minute, t.second);
  for (int i = 0; text[i] != '\0' && kClockColumn + i < platform::kScreenCols; ++i)
    video->cell(kClockRow, kClockColumn + i) = platform::Cell{static_cast<uint8_t>(text[i]), kClockAttr};
}

// Until the DOS time reaches the hour and minute with at least the second: -1, or 0 on ESC.
int wait_until(const TimeOfWord& target) {
  platform::Pc& pc = platform::pc();
  int shown_second = -1;
  for (;;) {
    if (screen::escape_typed()) {
      pc.idle->clear_wake(platform::WakeSlot::Pause);
      return 0;
    }
    const platform::DosTime now = platform::dos_get_time();
    if (now.second != shown_second) {
      shown_second = now.second;
      show_clock(now);
      pc.idle->activity();
    }
    if (now.hour == target.hours && now.minute == target.minutes && now.second >= target.seconds) {
      pc.idle->clear_wake(platform::WakeSlot::Pause);
      return -1;
    }
    // Nothing else wakes the idle wait when the next second begins.
    const uint64_t rest = static_cast<uint64_t>(100 - now.hundredths) * kNanosPerHundredth;
    pc.idle->wake_at(platform::WakeSlot::Pause, pc.clock->monotonic_ns() + rest);
  }
}

}  // namespace

TimeOfWord parse_time(const char* word) {
  TimeOfWord t;
  int values[3] = {};
  t.items = match_items(word, "n.n", values);
  if (t.items >= 2) {
    t.minutes = values[0];
    t.seconds = t.items == 3 ? values[1] : 0;
    return t;
  }
  t.items = match_items(word, "n:n.n", values);
  if (t.items < 3) {
    t.minutes = values[0];
    return t;
  }
  t.hours = values[0];
  t.minutes = values[1];
  t.seconds = t.items == 5 ? values[2] : 0;
  return t;
}

core::CommandStatus ti_command(const core::CommandWords& words) {
  if (words.count < 2) return core::kStatusBadParameter;
  const TimeOfWord t = parse_time(words.words[1]);
  const bool until = words.count >= 3;

  screen::Window& w = script_state().ti_window;
  screen::window_define(w, 7, 11, 0, 45, &screen::box_double);
  screen::window_open_saved(w);
  char text[64];
  screen::window_puts(kTitle, w);
  if (words.count == 2) {
    std::snprintf(text, sizeof text, kSpanText, t.hours, t.minutes, t.seconds);
    screen::window_puts(text, w);
  } else if (words.count == 3) {
    std::snprintf(text, sizeof text, kUntilText, t.hours, t.minutes, t.seconds);
    screen::window_puts(text, w);
  }
  screen::window_puts(kEscText, w);

  // A fourth word is refused like a wrong third one: nothing says what it would mean.
  const bool t_word = words.count == 3 && (words.words[2][0] == 'T' || words.words[2][0] == 't') &&
                      words.words[2][1] == '\0';
  if (bad_time(t) || (until && !t_word)) {
    screen::window_close_restored(w);
    return core::kStatusBadParameter;
  }
  const int result = until ? wait_until(t)
                           : wait_span(static_cast<uint64_t>(t.hours) * 3600 + static_cast<uint64_t>(t.minutes) * 60 +
                                       static_cast<uint64_t>(t.seconds));
  screen::window_close_restored(w);
  return result != 0 ? core::kStatusDone : core::kStatusFailed;
}

}  // namespace quorin::scripts
