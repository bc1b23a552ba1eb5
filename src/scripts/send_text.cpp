#include "scripts/send_text.h"

#include <cstring>

#include "core/caret_notation.h"
#include "core/command_line.h"
#include "platform/ascii.h"
#include "serial/line.h"

namespace quorin::scripts {
namespace {

constexpr char kQuote = '"';
constexpr char kNoReturn = ';';
// A pause of 0 units lasts until the next clock tick.
constexpr uint16_t kNextTick = 0;

}  // namespace

void send_text_parameter(const char* word, const char* after_space) {
  serial::LineState& line = serial::line_state();
  const bool was_text_mode = line.text_mode;
  line.text_mode = true;

  char text[core::kCommandLineSize] = {};
  // The copy stops one short of the buffer, so the zero fill always ends it.
  if (word != nullptr) std::strncpy(text, word, sizeof text - 1);
  core::decode_caret_notation(text);
  const char* p = text;
  if (*p == kQuote) ++p;

  serial::pause(kNextTick);
  for (; *p != '\0' && *p != kQuote; ++p) {
    serial::pause(kNextTick);
    serial::send_char(static_cast<uint8_t>(*p));
  }
  serial::pause(kNextTick);

  // `"abc";` finds the semicolon behind the closing quote; `abc ;` finds it in `after_space`. Both
  // leave the CR out.
  const char next = *p == kQuote ? p[1] : (after_space != nullptr ? after_space[0] : '\0');
  if (next != kNoReturn) serial::send_char(platform::ascii::kCr);
  line.text_mode = was_text_mode;
}

const char* text_after_word(const core::CommandWords& words, uint16_t index) {
  if (index + 1 >= words.count) return nullptr;
  // The splitter wrote the NUL over the space that ended the word; what follows is the line.
  const char* word = words.words[index];
  return word + std::strlen(word) + 1;
}

core::CommandStatus print_command(const core::CommandWords& words) {
  const char* text = words.count >= 2 ? words.words[1] : "";
  send_text_parameter(text, text_after_word(words, 1));
  return core::kStatusDone;
}

}  // namespace quorin::scripts
