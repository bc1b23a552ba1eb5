// A command file as EXEC reads it: its pieces, the tokens of each and the label table. Every
// piece is at most 79 characters of capitals and printable bytes, and the pieces use up the file;
// tokens stay inside their piece, at most 50, with spaces only in a "(" token and no ")" in one;
// the table holds at most 82 labels whose names fit, each at the offset of a piece that begins
// with its colon, and a lookup finds the first label of a name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "scripts/command_file.h"

namespace {

using namespace quorin::scripts;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

void check_tokens(const Piece& piece) {
  const std::string_view line(piece.data());
  const ScriptTokens tokens = cut_tokens(line);
  FUZZ_CHECK(tokens.count <= kMaxTokens);
  for (size_t i = 0; i < tokens.count; ++i) {
    const std::string_view t = tokens.tokens[i];
    FUZZ_CHECK(!t.empty());
    FUZZ_CHECK(t.data() >= line.data() && t.data() + t.size() <= line.data() + line.size());
    if (t[0] == kCommandOpen) {
      FUZZ_CHECK(t.find(kCommandClose) == std::string_view::npos);
    } else {
      FUZZ_CHECK(t.find(' ') == std::string_view::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer; an empty file is one byte shorter than a newline.
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back('\n');
  std::unique_ptr<FILE, FileCloser> file(fmemopen(bytes.data(), bytes.size(), "rb"));
  FUZZ_CHECK(file != nullptr);

  std::vector<long> piece_starts;
  Piece piece;
  for (;;) {
    const long at = std::ftell(file.get());
    if (!read_piece(file.get(), piece)) break;
    piece_starts.push_back(at);
    const size_t length = std::strlen(piece.data());
    FUZZ_CHECK(length <= kPieceMax);
    for (size_t i = 0; i < length; ++i) {
      const auto ch = static_cast<unsigned char>(piece[i]);
      FUZZ_CHECK(ch >= 0x20 && !(ch >= 'a' && ch <= 'z'));
    }
    FUZZ_CHECK(std::ftell(file.get()) > at && std::ftell(file.get()) - at <= static_cast<long>(kPieceMax));
    check_tokens(piece);
  }
  FUZZ_CHECK(std::ftell(file.get()) == static_cast<long>(bytes.size()));

  LabelTable table;
  build_label_table(file.get(), table);
  FUZZ_CHECK(table.count <= kMaxLabels);
  for (size_t i = 0; i < table.count; ++i) {
    const Label& label = table.labels[i];
    const size_t length = strnlen(label.name, sizeof label.name);
    FUZZ_CHECK(length < sizeof label.name && label.name[0] == kLabelMark);
    FUZZ_CHECK(std::binary_search(piece_starts.begin(), piece_starts.end(), label.offset));
    FUZZ_CHECK(i == 0 || table.labels[i - 1].offset < label.offset);
    std::fseek(file.get(), label.offset, SEEK_SET);
    FUZZ_CHECK(read_piece(file.get(), piece) && piece[0] == kLabelMark);
    const Label* found = find_label(table, label.name + 1);
    if (length == 1) {
      FUZZ_CHECK(found == nullptr);
    } else {
      FUZZ_CHECK(found != nullptr && found <= &label && std::strcmp(found->name, label.name) == 0);
    }
  }
  return 0;
}
