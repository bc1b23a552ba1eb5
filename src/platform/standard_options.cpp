/*
 * Matches arguments by exact text and stops at the first one it does not know, so a --help after a
 * program's own word is left to the caller.
 */
#include "platform/standard_options.h"

#include <cstdio>

#include "platform/display_choice.h"
#include "platform/version.h"

namespace quorin::platform {

std::string version_text(std::string_view program) {
  std::string text(program);
  text += " (";
  text += kPackageName;
  text += ") ";
  text += kPackageVersion;
  text += "\n";
  return text;
}

bool answer_standard_option(std::string_view arg, std::string_view program, std::string_view help) {
  std::string text;
  if (arg == kHelpOption) {
    text = help;
  } else if (arg == kVersionOption) {
    text = version_text(program);
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}

LeadingOptions read_leading_options(int argc, char** argv, std::string_view program, std::string_view help) {
  LeadingOptions options;
  // `prog --mono file` ends with first_word 2, the index of `file`; `prog --mono` alone also ends
  // at 2, which then equals argc: no words.
  for (; options.first_word < argc; ++options.first_word) {
    const std::string_view arg = argv[options.first_word];
    if (answer_standard_option(arg, program, help)) {
      options.answered = true;
      return options;
    }
    if (arg != kMonoOption) break;
    options.mono = true;
  }
  return options;
}

}  // namespace quorin::platform
