#include "commands/split_words.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorin::commands {

uint16_t split_words(char* text, char** words) {
  uint16_t count = 0;
  char* p = text;
  while (count < core::kMaxWords) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    words[count++] = p;
    char quote = '\0';
    for (; *p != '\0'; ++p) {
      if (*p == '\\') {
        if (p[1] != '\0') ++p;
      } else if (quote != '\0') {
        if (*p == quote) quote = '\0';
      } else if (*p == '"' || *p == '\'') {
        quote = *p;
      } else if (*p == ' ') {
        break;
      }
    }
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return count;
}

SplitLine::SplitLine(const char* line) {
  const size_t length = std::min(std::strlen(line), sizeof text_ - 1);
  std::memcpy(text_, line, length);
  text_[length] = '\0';
  std::memcpy(split_, text_, length + 1);
  words_.count = split_words(split_, words_.words);
  words_.line = text_;
}

std::vector<std::string> program_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    char quote = '\0';
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (quote != '\0') {
        if (c == quote) {
          quote = '\0';
        } else {
          word.push_back(c);
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ' ' || c == '\t') {
        break;
      } else {
        word.push_back(c);
      }
    }
    // Empty quotes still yield an empty word, and an unclosed quote runs to the end of the text.
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace quorin::commands
