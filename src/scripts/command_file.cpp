/*
 * Turns a command file into pieces, tokens and labels for the code that runs it. read_piece
 * normalises what it reads, so the stored labels are in capitals. build_label_table goes through
 * the file once with read_piece and cut_tokens and notes where the label lines start; find_label
 * then gives back an offset to seek to. The scan leaves the file at its end, so a reader has to
 * seek before reading on.
 */
#include "scripts/command_file.h"

#include <cstring>

#include "platform/ascii.h"

namespace quorin::scripts {
namespace {

constexpr char kSpace = ' ';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr char kTab = 0x09;

}  // namespace

size_t normalise(char* text, size_t length) {
  size_t kept = 0;
  for (size_t i = 0; i < length; ++i) {
    char ch = text[i];
    if (ch == kTab) ch = kSpace;
    if (static_cast<unsigned char>(ch) < kFirstPrintable) continue;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    text[kept++] = ch;
  }
  return kept;
}

bool read_piece(FILE* file, Piece& piece) {
  size_t length = 0;
  int ch = 0;
  while (length < kPieceMax && (ch = std::getc(file)) != EOF) {
    piece[length++] = static_cast<char>(ch);
    if (ch == platform::ascii::kLf) break;
  }
  // At most 79 bytes survive, so the NUL fits. The result depends on the bytes read, so an empty
  // line is an empty piece and still returns true.
  piece[normalise(piece.data(), length)] = '\0';
  return length > 0;
}

ScriptTokens cut_tokens(std::string_view line) {
  ScriptTokens t;
  size_t i = 0;
  while (t.count < kMaxTokens) {
    while (i < line.size() && line[i] == kSpace) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    if (line[i] == kCommandOpen) {
      const size_t close = line.find(kCommandClose, i);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      // "(DIR A) X" gives the tokens "(DIR A" and "X".
      t.tokens[t.count++] = line.substr(start, end - start);
      i = close == std::string_view::npos ? end : close + 1;
      continue;
    }
    while (i < line.size() && line[i] != kSpace) ++i;
    t.tokens[t.count++] = line.substr(start, i - start);
  }
  return t;
}

void build_label_table(FILE* file, LabelTable& table) {
  table.count = 0;
  std::rewind(file);
  Piece piece;
  for (;;) {
    const long offset = std::ftell(file);
    if (!read_piece(file, piece)) break;
    if (piece[0] != kLabelMark || table.count >= kMaxLabels) continue;
    const std::string_view token = cut_tokens(piece.data()).at(0);
    Label& label = table.labels[table.count++];
    // The name array holds 10 characters, so at most 9 are copied: ":LONGLABEL" is stored as
    // ":LONGLABE".
    const size_t length = token.size() < sizeof label.name - 1 ? token.size() : sizeof label.name - 1;
    std::memcpy(label.name, token.data(), length);
    label.name[length] = '\0';
    label.offset = offset;
  }
}

const Label* find_label(const LabelTable& table, std::string_view name) {
  if (name.empty()) return nullptr;
  name = name.substr(0, kLabelNameMax);
  for (size_t i = 0; i < table.count; ++i) {
    if (std::string_view(table.labels[i].name + 1) == name) return &table.labels[i];
  }
  return nullptr;
}

}  // namespace quorin::scripts
