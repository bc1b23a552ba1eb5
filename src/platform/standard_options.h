// The two options every program of the package answers before it needs the driver or a
// terminal: --help prints the program's help text, --version "NAME (QUORIN) 3.10"; both on
// standard output, and the program then ends with status 0.
#pragma once

#include <string>
#include <string_view>

namespace quorin::platform {

inline constexpr const char* kHelpOption = "--help";
inline constexpr const char* kVersionOption = "--version";

// "quorin (QUORIN) 3.10\n"
std::string version_text(std::string_view program);
// True when `arg` is --help or --version; its answer has then been written to standard output.
bool answer_standard_option(std::string_view arg, std::string_view program, std::string_view help);

// The options before a full-screen program's words: --help and --version (answered at once) and
// --mono. The first other argument and all after it are the program's words.
struct LeadingOptions {
  bool answered = false;  // --help or --version was answered: the program ends with status 0
  bool mono = false;      // --mono: the monochrome display (see choose_video_mode)
  int first_word = 1;     // index in argv of the first word
};
LeadingOptions read_leading_options(int argc, char** argv, std::string_view program, std::string_view help);

}  // namespace quorin::platform
