/*
 * Decides between colour and monochrome display, taking the terminal's colour count straight from
 * its compiled terminfo entry. terminal_colours walks the folders from search_folders, and
 * terminfo_colours parses each entry found until one is well formed. An empty optional means that
 * the count is unknown, and this ends in colour; kAbsent means that the entry was read and names
 * no colours. Nothing is cached: the environment and the files are read on each call.
 */
#include "platform/display_choice.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorin::platform {

namespace {

// The compiled terminfo format (term(5)): a header of six little-endian 16-bit words, then the
// names, the booleans, a pad byte to an even offset, and the numbers.
constexpr int kMagicLegacy = 0432;  // numbers are 16-bit
constexpr int kMagic32 = 01036;     // numbers are 32-bit
constexpr size_t kHeaderSize = 12;
constexpr int kMaxColoursIndex = 13;  // "colors" among the numeric capabilities
constexpr int kAbsent = -1;
// A compiled entry is a few kilobytes; anything much larger is not one.
constexpr std::streamsize kMaxEntrySize = 1 << 16;

constexpr const char* kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The low byte comes first: 1A 01 gives 0x011A, which is octal 0432. The caller makes sure that
// both bytes exist.
int word_at(std::string_view bytes, size_t offset) {
  return static_cast<uint8_t>(bytes[offset]) | (static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

int32_t signed_number_at(std::string_view bytes, size_t offset, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  // Narrowing to 16 bits first restores the sign: FF FF becomes -1, where a direct conversion
  // would give 65535.
  if (width == 2) return static_cast<int16_t>(static_cast<uint16_t>(v));
  return static_cast<int32_t>(v);
}

std::optional<std::string> read_entry(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<size_t>(kMaxEntrySize), '\0');
  file.read(bytes.data(), kMaxEntrySize);
  // A file shorter than the buffer ends the read early; gcount gives the length really read.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != '\0') folders.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') folders.push_back(std::string(home) + "/.terminfo");
  bool system_added = false;
  // Adds the system folders once, at the first place that asks for them. A TERMINFO_DIRS of
  // "/a::/b" gives /a, the three system folders, then /b, and the call at the end adds nothing.
  auto add_system = [&] {
    if (system_added) return;
    folders.insert(folders.end(), std::begin(kSystemFolders), std::end(kSystemFolders));
    system_added = true;
  };
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && *dirs != '\0') {
    std::string_view rest(dirs);
    for (;;) {
      const size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (part.empty()) {
        add_system();
      } else {
        folders.emplace_back(part);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  add_system();
  return folders;
}

}  // namespace

VideoMode choose_video_mode(bool mono_option, const char* no_color, std::optional<int> colours) {
  if (mono_option) return VideoMode::Monochrome;
  if (no_color != nullptr && *no_color != '\0') return VideoMode::Monochrome;
  // An unknown count skips this test and so leads to colour.
  if (colours && *colours < kMinimumColours) return VideoMode::Monochrome;
  return VideoMode::Colour;
}

VideoMode choose_video_mode(bool mono_option) {
  const char* term = std::getenv("TERM");
  const std::optional<int> colours = term != nullptr ? terminal_colours(term) : std::nullopt;
  return choose_video_mode(mono_option, std::getenv("NO_COLOR"), colours);
}

std::optional<int> terminfo_colours(std::string_view entry) {
  if (entry.size() < kHeaderSize) return std::nullopt;
  const int magic = word_at(entry, 0);
  if (magic != kMagicLegacy && magic != kMagic32) return std::nullopt;
  const size_t width = magic == kMagic32 ? 4 : 2;
  const size_t names = static_cast<size_t>(word_at(entry, 2));
  const size_t booleans = static_cast<size_t>(word_at(entry, 4));
  const size_t numbers = static_cast<size_t>(word_at(entry, 6));
  size_t offset = kHeaderSize + names + booleans;
  // With 20 bytes of names and 37 of booleans the offset is 12 + 20 + 37 = 69, padded to 70; in a
  // 16-bit entry the colours then stand at 70 + 13 * 2 = 96.
  if (offset % 2 != 0) ++offset;
  // Covers the whole number table, so the read below stays inside the entry.
  if (offset + numbers * width > entry.size()) return std::nullopt;
  // Entries may leave out trailing numbers; index 13 exists only when there are at least 14.
  if (numbers <= static_cast<size_t>(kMaxColoursIndex)) return kAbsent;
  const int32_t colours = signed_number_at(entry, offset + kMaxColoursIndex * width, width);
  // -1 absent, -2 cancelled, other negatives undefined: all mean no colours.
  return colours < 0 ? kAbsent : static_cast<int>(colours);
}

std::optional<int> terminal_colours(std::string_view term) {
  // The name becomes part of a path: a slash or a leading dot could lead out of the folder, and a
  // zero byte would cut the path short.
  if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos ||
      term.find('\0') != std::string_view::npos)
    return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<uint8_t>(term.front());
  const std::string letter(1, term.front());
  // Entries lie under the first letter or its hex code: xterm is looked for in x and then in 78.
  const std::string hex{kHex[first >> 4], kHex[first & 15]};
  for (const std::string& folder : search_folders()) {
    for (const std::string& sub : {letter, hex}) {
      const std::optional<std::string> bytes = read_entry(folder + "/" + sub + "/" + std::string(term));
      if (!bytes) continue;
      // A damaged entry is skipped, as ncurses goes on to the next folder.
      if (const std::optional<int> colours = terminfo_colours(*bytes)) return colours;
    }
  }
  return std::nullopt;
}

}  // namespace quorin::platform
