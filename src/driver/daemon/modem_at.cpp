/*
 * Turns the bytes a program sends in command mode into modem actions. AtCollector::feed finds the
 * "AT" prefix and gathers the text after it up to the carriage return; execute_command_line then
 * walks such text from left to right through a Reader. Settings and registers change in ModemState
 * as they are met, while dialling, answering, going online and hanging up are only reported in the
 * AtOutcome for the caller to carry out. The carriage return and backspace characters come from
 * the S registers, so a command can change how later lines are collected.
 */
#include "driver/daemon/modem_at.h"

#include <cctype>

namespace quorin::driver::modem {

AtCollector::Got AtCollector::feed(uint8_t byte, const ModemConfig& config) {
  const uint8_t upper = static_cast<uint8_t>(std::toupper(byte));
  switch (state_) {
    case State::Idle:
      if (upper == 'A') state_ = State::SawA;
      return Got::Nothing;
    case State::SawA:
      if (upper == 'T') {
        state_ = State::InLine;
        buffer_.clear();
      } else if (byte == '/') {
        // "A/" acts at once, without a carriage return, and leaves last_ as it was for the repeat.
        state_ = State::Idle;
        return Got::Repeat;
      } else if (upper != 'A') {
        state_ = State::Idle;
      }
      return Got::Nothing;
    case State::InLine:
      // The two register characters are tested before the printable range, since they are normally
      // control codes that the filter below would drop.
      if (byte == config.s[kRegCr]) {
        state_ = State::Idle;
        last_ = buffer_;
        return Got::Line;
      }
      if (byte == config.s[kRegBackspace]) {
        // Only text after the prefix can be erased; backspace on an empty buffer does nothing.
        if (!buffer_.empty()) buffer_.pop_back();
        return Got::Nothing;
      }
      if (byte < 0x20 || byte > 0x7E) return Got::Nothing;  // line noise is not part of a command
      // Overflow is reported once, at the first character beyond the limit. Discard then swallows
      // the rest up to the carriage return, so the tail is not taken for a new command.
      if (buffer_.size() >= kCommandLineMax) {
        state_ = State::Discard;
        buffer_.clear();
        return Got::Overflow;
      }
      buffer_.push_back(static_cast<char>(byte));
      return Got::Nothing;
    case State::Discard:
      if (byte == config.s[kRegCr]) state_ = State::Idle;
      return Got::Nothing;
  }
  return Got::Nothing;
}

// Drops a half-typed line but keeps last_, so "A/" can still repeat the previous one.
void AtCollector::reset() {
  state_ = State::Idle;
  buffer_.clear();
}

namespace {

// The settings that take a single digit: letter, highest value, field.
struct FlagCommand {
  char letter;
  uint8_t max;
  uint8_t ModemConfig::*field;
};
// The maximum is inclusive: X4 is accepted, E2 is an error, and a bare E means E0.
constexpr FlagCommand kFlags[] = {
    {'E', 1, &ModemConfig::echo},       {'V', 1, &ModemConfig::verbal},  {'Q', 1, &ModemConfig::quiet},
    {'X', 4, &ModemConfig::result_set}, {'M', 3, &ModemConfig::speaker}, {'L', 3, &ModemConfig::loudness},
};
constexpr FlagCommand kAmpersandFlags[] = {
    {'C', 1, &ModemConfig::dcd_mode},
    {'D', 3, &ModemConfig::dtr_mode},
};
// Accepted and without effect here: B (line standard), P and T (default dial type), &K (flow control).
constexpr std::string_view kNoEffect = "BPT";
constexpr std::string_view kAmpersandNoEffect = "K";

// A cursor over the command text, which it does not own. Spaces are skipped before each item but
// not inside a number, so "1 2" reads as 1 and leaves the 2 for the next call.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  void skip_spaces() {
    while (at_ < s_.size() && s_[at_] == ' ') ++at_;
  }
  bool done() {
    skip_spaces();
    return at_ >= s_.size();
  }
  char next() {
    skip_spaces();
    // NUL stands for the end of the text, as after a trailing "&".
    return at_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[at_++]))) : '\0';
  }
  bool take(char c) {
    skip_spaces();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // A decimal number, 0 when no digit follows; false when it does not fit in `max`.
  bool number(unsigned& value, unsigned max) {
    value = 0;
    skip_spaces();
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) {
      value = value * 10 + static_cast<unsigned>(s_[at_++] - '0');
      // Checked after each digit, so a long digit string cannot overflow: with a maximum of 255
      // the value never passes 2559.
      if (value > max) return false;
    }
    return true;
  }
  std::string_view rest() const { return s_.substr(at_); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

std::string three_digits(unsigned v) {
  std::string t = std::to_string(v);
  // Needs v below 1000, or the pad length would wrap; register values are single bytes. 7 becomes
  // "007".
  return std::string(3 - t.size(), '0') + t;
}

std::string view_settings(const ModemConfig& c) {
  std::string text = "E" + std::to_string(c.echo) + " L" + std::to_string(c.loudness) + " M" +
                     std::to_string(c.speaker) + " Q" + std::to_string(c.quiet) + " V" + std::to_string(c.verbal) +
                     " X" + std::to_string(c.result_set) + " &C" + std::to_string(c.dcd_mode) + " &D" +
                     std::to_string(c.dtr_mode);
  for (size_t i = 0; i <= kRegGuardTime; ++i) {
    // Seven registers to a row: a new row starts at S00, S07, S14 and so on.
    text += (i % 7 == 0 ? "\r\n" : "  ");
    text += "S" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":" + three_digits(c.s[i]);
  }
  return text;
}

// False means the letter matched but its number was too large. True with `known` false means no
// entry matched and the reader has not moved, so the caller can try the letter elsewhere.
bool apply_flag(const FlagCommand* begin, const FlagCommand* end, char letter, Reader& r, ModemConfig& c,
                bool& known) {
  for (const FlagCommand* f = begin; f != end; ++f) {
    if (f->letter != letter) continue;
    known = true;
    unsigned v = 0;
    if (!r.number(v, f->max)) return false;
    c.*(f->field) = static_cast<uint8_t>(v);
    return true;
  }
  known = false;
  return true;
}

}  // namespace

// Commands take effect one by one and are not undone by a later error: "E0X9" fails at X9 but echo
// stays off. Text and a hang-up gathered before the error are returned with it.
AtOutcome execute_command_line(std::string_view line, ModemState& state, std::string_view identity) {
  AtOutcome out;
  Reader r(line);
  ModemConfig& c = state.active;
  const auto error = [&] {
    out.kind = AtOutcome::Kind::Error;
    return out;
  };
  while (!r.done()) {
    const char cmd = r.next();
    unsigned v = 0;
    bool known = false;
    if (!apply_flag(std::begin(kFlags), std::end(kFlags), cmd, r, c, known)) return error();
    if (known) continue;
    switch (cmd) {
      case 'D':
        out.kind = AtOutcome::Kind::Dial;
        // The rest of the line is the dial string, copied in its original case, so nothing after D
        // is read as a command.
        out.dial = std::string(r.rest());
        return out;
      case 'A':
        out.kind = AtOutcome::Kind::Answer;
        return out;
      case 'O':
        if (!r.number(v, 1)) return error();
        out.kind = AtOutcome::Kind::Online;
        return out;
      case 'H':
        if (!r.number(v, 1)) return error();
        // H1 is accepted but changes nothing.
        if (v == 0) out.hang_up = true;
        break;
      case 'Z':
        if (!r.number(v, 0)) return error();
        // Only the active settings are replaced; the register last selected by S stays selected.
        c = state.stored;
        out.hang_up = true;
        return out;  // a reset ends the line
      case 'I':
        if (!r.number(v, 1)) return error();
        out.text += frame_info(c, v == 0 ? "QUORIN Hayes-compatible modem emulator" : identity);
        break;
      case 'S':
        if (!r.number(v, kRegisterCount - 1)) return error();
        // The selection outlives the line, so "S7" followed later by "=50" does the same as
        // "S7=50". The limit above keeps the index within the registers.
        state.current_register = static_cast<uint8_t>(v);
        if (r.take('=')) {
          // "S7=" with no digits stores 0; "S7=300" fails with the old value kept, though register
          // 7 is now selected.
          if (!r.number(v, 255)) return error();
          c.s[state.current_register] = static_cast<uint8_t>(v);
        } else if (r.take('?')) {
          out.text += frame_info(c, three_digits(c.s[state.current_register]));
        }
        break;
      case '=':
        if (!r.number(v, 255)) return error();
        c.s[state.current_register] = static_cast<uint8_t>(v);
        break;
      case '?':
        out.text += frame_info(c, three_digits(c.s[state.current_register]));
        break;
      case '&': {
        const char sub = r.next();
        if (!apply_flag(std::begin(kAmpersandFlags), std::end(kAmpersandFlags), sub, r, c, known)) return error();
        if (known) break;
        // The number is read before the letter is checked: K takes 0 to 6, the others only 0 or no
        // digit.
        if (!r.number(v, sub == 'K' ? 6 : 0)) return error();
        if (sub == 'F') {
          // The stored profile is untouched, so a later Z brings it back unless &W has saved over
          // it.
          c = ModemConfig::factory();
        } else if (sub == 'W') {
          state.stored = c;
        } else if (sub == 'V') {
          out.text += frame_info(c, view_settings(c));
        } else if (sub == '\0' || kAmpersandNoEffect.find(sub) == std::string_view::npos) {
          return error();
        }
        break;
      }
      default:
        if (cmd == '\0' || kNoEffect.find(cmd) == std::string_view::npos) return error();
        // The digit has to be consumed even though it is unused, or it would be read as the next
        // command and fail.
        if (!r.number(v, 9)) return error();
        break;
    }
  }
  return out;
}

}  // namespace quorin::driver::modem
