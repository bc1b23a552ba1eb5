// Reading a command file: lines in pieces of at most 79 characters, each normalised (capitals, a
// TAB as a space, other control characters removed), cut into tokens, and the table of the
// file's labels with the offsets of their lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace quorin::scripts {

inline constexpr size_t kPieceMax = 79;
inline constexpr size_t kMaxTokens = 50;
inline constexpr size_t kMaxLabels = 82;
inline constexpr size_t kLabelNameMax = 8;

inline constexpr char kLabelMark = ':';
inline constexpr char kCommentMark = ';';
inline constexpr char kDirectiveMark = '#';
inline constexpr char kCommandOpen = '(';
inline constexpr char kCommandClose = ')';

using Piece = std::array<char, kPieceMax + 1>;

// Reads the next piece from the file's position into `piece`, normalised and NUL-terminated: up to
// and including a newline, or 79 bytes. False at the end of the file.
bool read_piece(FILE* file, Piece& piece);

// Capitals for a..z, a space for each TAB, every other byte below 0x20 (NUL included) removed;
// `length` bytes of `text` in, the new length out.
size_t normalise(char* text, size_t length);

// Tokens are separated by runs of spaces; one that begins with "(" runs to the next ")" (which it
// loses) or to the end of the line and may hold spaces. At most 50; the rest is ignored.
struct ScriptTokens {
  uint16_t count = 0;
  std::array<std::string_view, kMaxTokens> tokens{};

  // Token `i`, empty past the last one.
  std::string_view at(size_t i) const { return i < count ? tokens[i] : std::string_view{}; }
};

// Views into `line`, which must outlive them.
ScriptTokens cut_tokens(std::string_view line);

struct Label {
  char name[kLabelNameMax + 2] = {};  // the colon, up to 8 characters, NUL
  long offset = 0;                    // where the label's line begins in the file
};

// The first 82 labels of a file, in the order of their lines.
struct LabelTable {
  std::array<Label, kMaxLabels> labels{};
  size_t count = 0;
};

// Reads the whole file from the start: every piece whose first character is ":" gives its first
// token, cut to the colon and 8 characters, and the offset of the piece. Labels past the 82nd
// are left out.
void build_label_table(FILE* file, LabelTable& table);

// The first label whose name after the colon equals `name` cut to 8 characters; null when none
// does, or when `name` is empty.
const Label* find_label(const LabelTable& table, std::string_view name);

}  // namespace quorin::scripts
