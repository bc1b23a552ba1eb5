#include "directory/setd.h"

#include <cstring>
#include <string>

#include "commands/show_message.h"
#include "core/hooks.h"
#include "directory/directory_file.h"
#include "screen/dialogs.h"

namespace quorin::directory {

namespace {

constexpr const char* kCurrentDirectory = "\nThe current directory is:\n";
constexpr const char* kDirectoryExtension = ".DIR";
constexpr const char* kNameRefused = "\r\nPhone dir name must not include\n\rdrive id, path, or extention.\r\n";
// A drive, a path (either separator) or an extension would take the files out of HomeDirectory
// or away from their own extensions.
constexpr const char* kRefusedCharacters = "\\/:;.";

}  // namespace

core::CommandStatus setd_command(const core::CommandWords& cw) {
  DirectoryState& s = directory_state();
  if (cw.count < 2 || cw.words[1] == nullptr) {
    const std::string text = std::string(kCurrentDirectory) + s.name + kDirectoryExtension;
    core::ask(text.c_str());
    return core::kStatusDone;
  }

  std::string name(cw.words[1]);
  for (char& c : name) c = static_cast<char>(screen::upper_case(static_cast<uint8_t>(c)));
  if (name.find_first_of(kRefusedCharacters) != std::string::npos) {
    commands::show_message(kNameRefused);
    return core::kStatusFailed;
  }

  std::memcpy(s.previous_name, s.name, sizeof s.previous_name);
  // The entries edited since the last save would be lost with the switch: when they cannot be
  // written (the logon file reopened, so it was the .DIR), the current directory stays, unless
  // it is read-only and could never be written.
  if (save_directory() == 0 && s.name[0] != '\0' && s.logon_file != nullptr && !s.read_only)
    return core::kStatusFailed;
  if (open_directory(name.c_str()) == -1) return core::kStatusDone;
  open_directory(s.previous_name);
  return core::kStatusFailed;
}

}  // namespace quorin::directory
