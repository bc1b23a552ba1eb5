// CALLS.LOG for people: each record as one line of text or of CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "serial/call_log.h"

namespace quorin::serial {

struct CallLogContents {
  std::vector<CallLogRecord> records;
  size_t trailing_bytes = 0;  // bytes at the end too few for a whole record (a cut file)
};
CallLogContents parse_call_log(std::span<const uint8_t> bytes);

// A name or number field up to its NUL (the whole field when it has none), as UTF-8 that is
// safe on a terminal: CP437 letters as their glyphs, control codes in caret notation (^[, ^?).
std::string call_field_text(std::span<const char> field);

// The column heads, then "2026-12-31 20:15:03   0:12:34  NAME                  NUMBER".
std::string call_text_header();
std::string call_text_line(const CallLogRecord& record);
// "date,time,length,name,number", then "2026-12-31,20:15:03,0:12:34,NAME,NUMBER", a field with
// a comma, a quote or a line break in double quotes (RFC 4180).
std::string call_csv_header();
std::string call_csv_line(const CallLogRecord& record);

}  // namespace quorin::serial
