#include "directory/photo_logon.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "directory/auto_logon.h"
#include "directory/dialer.h"
#include "platform/ascii.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"
#include "serial/modem.h"

namespace quorin::directory {
namespace {

constexpr const char* kInProgressNotice =
    "PHOTO-LOGON IN PROGRESS...                   (ALT-F TO FINISH,  ALT-A TO CANCEL)";
constexpr const char* kNothingNotice = "NOTHING ENTERED TO PHOTO-LOGON!   TYPE ANY KEY TO CONTINUE.";
constexpr const char* kSavingNotice = "SAVING LOGON TO DISK";
constexpr const char* kTruncatedNote = " (TRUNCATED)";

constexpr int16_t kKeyAltF = -0x21;
constexpr int16_t kKeyAltA = -0x1E;
constexpr uint8_t kSevenBits = 0x7F;
using platform::ascii::kCr;
constexpr uint8_t kFirstPrintable = 0x21;
constexpr uint8_t kLastControl = 0x1F;
constexpr uint8_t kControlOffset = 0x40;

// Character classes: a token is a run of one class, and every CR is a token of its own.
constexpr int kClassLetter = 4;
constexpr int kClassBlank = 8;  // space, and 0x7F up
constexpr int kClassSign = 16;
constexpr int kClassControl = 32;
constexpr int kClassCr = 64;

constexpr size_t kTokenMax = 99;
// A remote message keeps the end of what arrived: this many characters, this wide in caret form.
constexpr size_t kTailChars = 5;
constexpr size_t kTailWidth = 6;
// Whole tokens go into a response while it stays this short; a split fills it to the field.
constexpr size_t kResponseWhole = 24;
constexpr size_t kResponseFull = kLocalSize - 1;
// Long enough to read the warning that part of the recording was left out.
constexpr uint16_t kTruncatedShowUnits = 10;

int class_of(uint8_t ch) {
  const uint8_t up = screen::upper_case(ch);
  if (up >= 'A' && up <= 'Z') return kClassLetter;
  if (ch == kCr) return kClassCr;
  if (ch <= kLastControl) return kClassControl;
  if (ch >= kFirstPrintable && ch < kSevenBits) return kClassSign;
  return kClassBlank;
}

bool is_control(uint8_t ch) { return ch >= 0x01 && ch <= kLastControl; }

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return screen::upper_case(static_cast<uint8_t>(x)) == screen::upper_case(static_cast<uint8_t>(y));
         });
}

// A text in caret notation, one entry per character, so that a split never parts a caret from
// the character after it.
using Units = std::vector<std::string>;

Units caret_units(std::string_view raw) {
  Units units;
  for (const char c : raw) {
    const auto ch = static_cast<uint8_t>(c);
    if (is_control(ch))
      units.push_back({core::kCaret, static_cast<char>(ch + kControlOffset)});
    else
      units.emplace_back(1, c);
  }
  return units;
}

size_t width(const Units& units) {
  size_t n = 0;
  for (const auto& u : units) n += u.size();
  return n;
}

// Keys typed before anything arrived are replayed slowly: a pause before each character and one
// more at the front of the response. False when the field cut some of them off.
bool slow_form(Units& units, bool at_front) {
  Units slow;
  size_t n = 0;
  if (at_front) {
    slow.emplace_back(1, kPauseMark);
    n = 1;
  }
  for (const auto& u : units) {
    if (n + 1 + u.size() > kResponseFull) {
      units = std::move(slow);
      return false;
    }
    slow.emplace_back(1, kPauseMark);
    slow.push_back(u);
    n += 1 + u.size();
  }
  units = std::move(slow);
  return true;
}

void append_units(char (&field)[kLocalSize], const Units& units, size_t from, size_t to) {
  size_t len = strnlen(field, kResponseFull);
  for (size_t i = from; i < to; ++i) {
    std::memcpy(field + len, units[i].data(), units[i].size());
    len += units[i].size();
  }
  field[len] = '\0';
}

// Appends a sent text to response `row`, continuing in the next rows when it does not fit.
// False when it would need an eleventh row.
bool append_response(LogonRecord& record, int& row, const Units& units) {
  size_t len = strnlen(record.local_response[row], kResponseFull);
  if (len + width(units) <= kResponseWhole) {
    append_units(record.local_response[row], units, 0, units.size());
    return true;
  }
  size_t i = 0;
  for (;;) {
    const size_t start = i;
    while (i < units.size() && len + units[i].size() <= kResponseFull) len += units[i++].size();
    append_units(record.local_response[row], units, start, i);
    if (i == units.size()) return true;
    if (row + 1 >= static_cast<int>(kLogonRows)) return false;
    ++row;
    len = 0;
  }
}

void set_remote(char (&field)[kRemoteSize], const Units& units) {
  std::string text(1, kMatchAtOnce);
  for (const auto& u : units) {
    if (text.size() + u.size() > kRemoteSize - 1) break;
    text += u;
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

// --- recording ---

void LogonRecorder::close_buffer(Direction d) {
  Side& s = side(d);
  if (s.buffer.empty()) return;
  s.pending.push_back({d, std::move(s.buffer)});
  s.buffer.clear();
}

void LogonRecorder::move_pending(Direction d) {
  Side& s = side(d);
  std::move(s.pending.begin(), s.pending.end(), std::back_inserter(tokens_));
  s.pending.clear();
}

void LogonRecorder::append(uint8_t ch, int char_class, Direction d) {
  Side& s = side(d);
  // The rest of an overlong token is dropped.
  if (s.buffer.size() < kTokenMax) s.buffer.push_back(static_cast<char>(ch));
  s.previous_class = char_class;
  recorded_ = true;
}

void LogonRecorder::record_char(uint8_t ch, Direction d) {
  if (d == Direction::kNone) return;
  // Line noise and line feeds from the remote side never belong to a prompt.
  if (d == Direction::kReceived && ch <= kLastControl && ch != kCr) return;
  const int char_class = class_of(ch);
  const Direction other = d == Direction::kSent ? Direction::kReceived : Direction::kSent;
  Side& s = side(d);

  if (current_ == d) {
    if (char_class != s.previous_class || char_class == kClassCr) {
      close_buffer(d);
      move_pending(d);
      current_ = side(other).buffer.empty() ? d : other;
    }
  } else if (current_ == other) {
    if (s.previous_class != 0 && (s.previous_class != char_class || s.previous_class == kClassCr)) close_buffer(d);
  } else {
    current_ = d;
  }
  append(ch, char_class, d);
}

std::vector<LogonToken> LogonRecorder::finish() {
  if (current_ != Direction::kNone) {
    const Direction other = current_ == Direction::kSent ? Direction::kReceived : Direction::kSent;
    close_buffer(current_);
    move_pending(current_);
    close_buffer(other);
    move_pending(other);
    current_ = Direction::kNone;
  }
  std::vector<LogonToken> tokens = std::move(tokens_);
  tokens_.clear();
  return tokens;
}

// --- turning the recording into rows ---

void remove_echoes(std::vector<LogonToken>& tokens) {
  const auto next_received = [&tokens](size_t from) {
    while (from < tokens.size() && tokens[from].direction != Direction::kReceived) ++from;
    return from;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].direction != Direction::kSent) continue;
    size_t j = next_received(i + 1);
    if (j == tokens.size()) continue;
    if (!same_text(tokens[i].text, tokens[j].text)) j = next_received(j + 1);
    if (j < tokens.size() && same_text(tokens[i].text, tokens[j].text))
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(j));
  }
}

void collapse_received(std::vector<LogonToken>& tokens) {
  std::vector<LogonToken> runs;
  for (auto& t : tokens) {
    if (t.direction == Direction::kReceived && !runs.empty() && runs.back().direction == Direction::kReceived)
      runs.back().text += t.text;
    else
      runs.push_back(std::move(t));
  }
  for (auto& t : runs) {
    if (t.direction != Direction::kReceived) continue;
    size_t chars = 0;
    size_t wide = 0;
    while (chars < t.text.size() && chars < kTailChars) {
      const size_t w = is_control(static_cast<uint8_t>(t.text[t.text.size() - 1 - chars])) ? 2 : 1;
      if (wide + w > kTailWidth) break;
      wide += w;
      ++chars;
    }
    t.text.erase(0, t.text.size() - chars);
  }
  tokens = std::move(runs);
}

bool build_logon_rows(const std::vector<LogonToken>& tokens, LogonRecord& record) {
  record = LogonRecord{};
  int row = 0;
  bool fitted = true;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const LogonToken& t = tokens[i];
    Units units = caret_units(t.text);
    if (t.direction == Direction::kReceived) {
      if (record.local_response[row][0] != '\0') {
        if (row + 1 >= static_cast<int>(kLogonRows)) {
          // A last prompt nobody answered is never stored, so only lost answers count.
          fitted = std::none_of(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end(),
                                [](const LogonToken& u) { return u.direction == Direction::kSent; });
          break;
        }
        ++row;
      }
      set_remote(record.remote_message[row], units);
      continue;
    }
    if (row == 0 && record.remote_message[0][0] == '\0' && !slow_form(units, record.local_response[0][0] == '\0'))
      fitted = false;
    if (!append_response(record, row, units)) {
      fitted = false;
      break;
    }
  }
  const int last = std::min(record.local_response[row][0] != '\0' ? row : row - 1, static_cast<int>(kLogonRows) - 1);
  record.last_row = static_cast<uint16_t>(static_cast<int16_t>(last));
  if (last + 1 < static_cast<int>(kLogonRows)) record.remote_message[last + 1][0] = '\0';
  return fitted;
}

bool recording_to_logon(LogonRecorder& recorder, LogonRecord& record) {
  std::vector<LogonToken> tokens = recorder.finish();
  remove_echoes(tokens);
  collapse_received(tokens);
  return build_logon_rows(tokens, record);
}

// --- the session ---

void save_photo_logon(LogonRecorder& recorder, int entry_index) {
  screen::close_notice();
  if (recorder.empty()) {
    screen::show_notice(kNothingNotice);
    screen::wait_any_key();
    return;
  }
  DirectoryState& s = directory_state();
  const bool fitted = recording_to_logon(recorder, s.logon);
  // The entry keeps asking for a recording until one has reached the file.
  if (write_logon(entry_index) == 0) {
    show_logon_file_error();
    return;
  }
  s.entries[entry_index].photo_logon = 0;
  std::string notice = kSavingNotice;
  if (!fitted) notice += kTruncatedNote;
  screen::show_notice(notice.c_str());
  if (!fitted) serial::pause(kTruncatedShowUnits);
  save_directory();
}

int run_photo_logon(int entry_index) {
  screen::show_notice(kInProgressNotice);
  LogonRecorder recorder;
  core::show_status_word(serial::kWordPhoto);
  screen::Window& w = screen::dialog_state().dialog_window;
  screen::window_clear(w);

  bool finished = false;
  while (serial::carrier_watch() != 0) {
    core::show_status_word(serial::kWordPhoto);
    const int16_t key = screen::read_key();
    if (key == kKeyAltF) {
      finished = true;
      break;
    }
    if (key == kKeyAltA) break;
    if (key > 0) {
      const auto ch = static_cast<uint8_t>(key & kSevenBits);
      if (ch != 0) {
        serial::send_char(ch);
        recorder.record_char(ch, Direction::kSent);
        if (core::active_settings().local_echo != 0) screen::window_putc(ch, w);
      }
    }
    const auto received = static_cast<uint8_t>(serial::receive_char() & kSevenBits);
    if (received != 0) {
      screen::window_putc(received, w);
      recorder.record_char(received, Direction::kReceived);
    }
  }

  if (finished)
    save_photo_logon(recorder, entry_index);
  else
    failure_tune();
  screen::close_notice();
  return kLogonDone;
}

}  // namespace quorin::directory
