#include "platform/standard_options.h"

#include <cstdio>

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

}  // namespace quorin::platform
