// completion_words TEMPLATE FILE: writes the bash completion from its template, with quorin's
// command words after "-" taken from the command table itself, so the two never disagree.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/command_table.h"
#include "commands/dispatcher.h"

int main(int argc, char** argv) {
  using namespace quorin;
  if (argc != 3) {
    std::fputs("Usage: completion_words TEMPLATE FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "completion_words: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string words;
  for (const commands::CommandEntry& entry : app::command_table()) {
    if (entry.name[0] == '\0' || (entry.flags & commands::kAllowLocal) == 0) continue;
    if (!words.empty()) words += ' ';
    words += std::string("-") + entry.name;
  }
  const std::string marker = "@QUORIN_COMMAND_WORDS@";
  const size_t at = text.find(marker);
  if (at == std::string::npos) {
    std::fprintf(stderr, "completion_words: %s has no %s\n", argv[1], marker.c_str());
    return 1;
  }
  text.replace(at, marker.size(), words);
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "completion_words: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
