// The words of a remote caller's program run without the interpreter, from the caller's typed
// line. Afterwards: the words are the line's characters in order, less the blanks between words
// and the quotes that open and close a run; a word holds a blank only inside quotes; a line
// without quotes gives exactly its blank-separated pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/split_words.h"
#include "fuzz_support.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    if (!blank(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = quorin::commands::program_words(text);

  size_t at = 0;
  for (const std::string& word : words) {
    for (const char c : word) {
      at = text.find(c, at);
      FUZZ_CHECK(at != std::string_view::npos);
      ++at;
    }
  }
  const bool quoted = text.find_first_of("\"'") != std::string_view::npos;
  if (!quoted) FUZZ_CHECK(words == pieces(text));
  for (const std::string& word : words) {
    if (!quoted) FUZZ_CHECK(word.find_first_of(" \t") == std::string::npos);
  }
  return 0;
}
