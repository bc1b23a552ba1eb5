#include "serial/call_log_text.h"

#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace quorin::serial {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kCaretOffset = 0x40;
constexpr int kNameColumn = 20;

std::string date_text(const CallLogRecord& r, char between) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", static_cast<unsigned>(uint16_t{r.year}),
                unsigned{r.month}, unsigned{r.day}, between, unsigned{r.hour}, unsigned{r.minute}, unsigned{r.second});
  return text;
}

std::string length_text(const CallLogRecord& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned{r.length_hours}, unsigned{r.length_minutes},
                unsigned{r.length_seconds});
  return text;
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Columns count characters, not UTF-8 bytes.
size_t shown_width(const std::string& utf8) {
  size_t width = 0;
  for (const char c : utf8) width += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

}  // namespace

CallLogContents parse_call_log(std::span<const uint8_t> bytes) {
  CallLogContents contents;
  const size_t whole = bytes.size() / sizeof(CallLogRecord);
  contents.records.resize(whole);
  if (whole != 0) std::memcpy(contents.records.data(), bytes.data(), whole * sizeof(CallLogRecord));
  contents.trailing_bytes = bytes.size() % sizeof(CallLogRecord);
  return contents;
}

std::string call_field_text(std::span<const char> field) {
  std::string text;
  for (const char c : field) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == platform::ascii::kNul) break;
    if (byte < kFirstPrintable || byte == platform::ascii::kDel) {
      text += '^';
      text += static_cast<char>(byte ^ kCaretOffset);
    } else if (byte < 0x80) {
      text += c;
    } else {
      platform::append_cp437_utf8(text, byte);
    }
  }
  return text;
}

std::string call_text_header() {
  return "Date       Time      Length   Name                  Number\n";
}

std::string call_text_line(const CallLogRecord& record) {
  std::string line = date_text(record, ' ') + "  ";
  const std::string length = length_text(record);
  if (length.size() < 7) line.append(7 - length.size(), ' ');
  line += length + "  ";
  std::string name = call_field_text(record.name);
  const std::string number = call_field_text(record.number);
  if (!number.empty()) {
    const size_t width = shown_width(name);
    if (width < kNameColumn) name.append(kNameColumn - width, ' ');
    name += "  " + number;
  }
  line += name;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string call_csv_header() { return "date,time,length,name,number\n"; }

std::string call_csv_line(const CallLogRecord& record) {
  const std::string moment = date_text(record, ',');
  return moment + "," + length_text(record) + "," + csv_field(call_field_text(record.name)) + "," +
         csv_field(call_field_text(record.number)) + "\n";
}

}  // namespace quorin::serial
