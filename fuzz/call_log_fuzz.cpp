// CALLS.LOG as quorin --calls reads it. Afterwards: every whole record is read and the cut end
// counted; each text line and CSV line is one line of valid UTF-8 with no control codes, and the
// CSV line reads back as its five fields, the name and number among them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "serial/call_log_text.h"

namespace {

bool valid_utf8_without_controls(const std::string& text) {
  for (const char c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return false;
  }
  return quorin::fuzz::valid_utf8(text);
}

// One CSV line (without its newline) in fields, quotes undone.
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorin::serial;
  const CallLogContents log = parse_call_log(std::span(data, size));
  FUZZ_CHECK(log.records.size() == size / sizeof(CallLogRecord));
  FUZZ_CHECK(log.trailing_bytes == size % sizeof(CallLogRecord));
  for (const CallLogRecord& record : log.records) {
    for (const std::string& line : {call_text_line(record), call_csv_line(record)}) {
      FUZZ_CHECK(!line.empty() && line.back() == '\n');
      FUZZ_CHECK(valid_utf8_without_controls(line.substr(0, line.size() - 1)));
    }
    const std::string csv = call_csv_line(record);
    const std::vector<std::string> fields = csv_fields(csv.substr(0, csv.size() - 1));
    FUZZ_CHECK(fields.size() == 5);
    FUZZ_CHECK(fields[3] == call_field_text(record.name) && fields[4] == call_field_text(record.number));
  }
  return 0;
}
