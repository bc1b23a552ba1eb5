// The index of topics at the head of QUOHELP.HLP, read once at start-up for the help viewer.
//
// The file begins with the base offset B and the topic count N, then N pairs of a topic name and
// its offset O; topic text starts at file offset B + O (a 16-bit sum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorin::commands {

inline constexpr const char* kHelpFileName = "QUOHELP.HLP";
inline constexpr size_t kHelpNameSize = 10;  // at most 9 characters

struct HelpTopic {
  char name[kHelpNameSize] = {};
  uint16_t offset = 0;
};

struct HelpIndex {
  bool loaded = false;  // false: the file could not be opened, and there is no index
  uint16_t base = 0;
  std::vector<HelpTopic> topics;
};

HelpIndex& help_index();
void reset_help_index();

// Reads the index from HomeDirectory's QUOHELP.HLP: 0, or -1 when the file cannot be opened.
// Entries that do not fit (a longer name, an offset beyond 16 bits) are left out, and a malformed
// or short index keeps the entries read before the fault; both are reported once.
int load_help_index();

// The file offset where `topic` begins (names compare exactly), or nullopt when it has none.
std::optional<uint16_t> help_topic_offset(std::string_view topic);

}  // namespace quorin::commands
