#include "commands/split_words.h"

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

}  // namespace quorin::commands
