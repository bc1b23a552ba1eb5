#include "commands/help_index.h"

#include <cstdio>
#include <string>

#include "core/config_file.h"
#include "core/hooks.h"
#include "platform/dos_files.h"
#include "platform/unique_file.h"

namespace quorin::commands {

namespace {

constexpr const char* kHelpWhat = "Help File";
constexpr const char* kReadingError = "\n\rERROR: Reading Help File:\n\rquohelp.hlp\r\n";

// Field widths of the index: "%4d%3d" for the header, "%s%5d" for each entry.
constexpr int kBaseDigits = 4;
constexpr int kCountDigits = 3;
constexpr int kOffsetDigits = 5;

// Reads the index the way the C library's formatted input reads these fields, but never past a
// field's room.
class IndexReader {
 public:
  explicit IndexReader(FILE* file) : file_(file) {}

  // A decimal number of at most `width` characters (sign included) after white space.
  std::optional<long> number(int width) {
    skip_space();
    int c = std::getc(file_);
    bool negative = false;
    if ((c == '-' || c == '+') && width > 1) {
      negative = c == '-';
      --width;
      c = std::getc(file_);
    }
    long value = 0;
    int digits = 0;
    while (c != EOF && c >= '0' && c <= '9' && digits < width) {
      value = value * 10 + (c - '0');
      ++digits;
      if (digits < width) c = std::getc(file_);
    }
    if (digits < width && c != EOF) std::ungetc(c, file_);
    if (digits == 0) return std::nullopt;
    return negative ? -value : value;
  }

  // A word after white space; `too_long` tells whether it overflowed `dst`.
  bool word(char (&dst)[kHelpNameSize], bool& too_long) {
    skip_space();
    size_t len = 0;
    too_long = false;
    int c;
    while ((c = std::getc(file_)) != EOF && !is_space(c)) {
      if (len + 1 < kHelpNameSize)
        dst[len++] = static_cast<char>(c);
      else
        too_long = true;
    }
    if (c != EOF) std::ungetc(c, file_);
    dst[len] = '\0';
    return len > 0;
  }

 private:
  static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skip_space() {
    int c;
    while ((c = std::getc(file_)) != EOF && is_space(c)) {
    }
    if (c != EOF) std::ungetc(c, file_);
  }
  FILE* file_;
};

// Reads the header and the entries into `index`; false when something did not fit or was missing.
bool read_index(FILE* file, HelpIndex& index) {
  IndexReader in(file);
  const auto base = in.number(kBaseDigits);
  const auto count = in.number(kCountDigits);
  if (!base || !count || *base < 0 || *count < 0) return false;
  index.base = static_cast<uint16_t>(*base);
  index.topics.reserve(static_cast<size_t>(*count));
  bool clean = true;
  for (long i = 0; i < *count; ++i) {
    HelpTopic topic;
    bool too_long = false;
    if (!in.word(topic.name, too_long)) return false;
    const auto offset = in.number(kOffsetDigits);
    if (!offset) return false;
    if (too_long || *offset < 0 || *offset > UINT16_MAX) {
      clean = false;
      continue;
    }
    topic.offset = static_cast<uint16_t>(*offset);
    index.topics.push_back(topic);
  }
  return clean;
}

}  // namespace

HelpIndex& help_index() {
  static HelpIndex index;
  return index;
}

void reset_help_index() { help_index() = HelpIndex{}; }

int load_help_index() {
  reset_help_index();
  platform::UniqueFile file(platform::dos_fopen(core::home_path(kHelpFileName), "rb"));
  if (!file) {
    core::show_cant_open(kHelpWhat);
    return -1;
  }
  HelpIndex& index = help_index();
  const bool clean = read_index(file.get(), index);
  file.reset();
  index.loaded = true;
  if (!clean) core::show_message(kReadingError);
  return 0;
}

std::optional<uint16_t> help_topic_offset(std::string_view topic) {
  const HelpIndex& index = help_index();
  for (const HelpTopic& t : index.topics) {
    if (topic == t.name) return static_cast<uint16_t>(index.base + t.offset);
  }
  return std::nullopt;
}

}  // namespace quorin::commands
