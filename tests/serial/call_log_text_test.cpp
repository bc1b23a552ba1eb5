/*
 * Checks how a call record turns into a text line and a CSV line, and how raw log bytes turn into
 * records. A helper builds records from short literals, and the table feeds each one to both
 * formatters and compares whole lines, newline included. The remaining tests work on single
 * fixed-width fields and on the byte layout.
 */
#include "serial/call_log_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorin::serial {
namespace {

// Needs ten numbers, read without a bounds check: hour, minute, second, month, day, century, year
// in century, then length in hours, minutes, seconds. The year is split because it does not fit a
// byte: 19 and 86 give 1986.
CallLogRecord call(const char* name, const char* number, std::vector<uint8_t> when_and_length) {
  CallLogRecord r{};
  std::memcpy(r.name, name, std::min(std::strlen(name), sizeof r.name));
  std::memcpy(r.number, number, std::min(std::strlen(number), sizeof r.number));
  r.hour = when_and_length[0];
  r.minute = when_and_length[1];
  r.second = when_and_length[2];
  r.month = when_and_length[3];
  r.day = when_and_length[4];
  r.year = static_cast<uint16_t>(when_and_length[5] * 100 + when_and_length[6]);
  r.length_hours = when_and_length[7];
  r.length_minutes = when_and_length[8];
  r.length_seconds = when_and_length[9];
  return r;
}

TEST(CallLogText, EachCallIsOneLineOfTextAndOfCsv) {
  struct Case {
    CallLogRecord record;
    std::string text;
    std::string csv;
  };
  const std::vector<Case> cases = {
      {call("BBS", "T555-1234", {14, 3, 9, 1, 28, 19, 86, 0, 12, 34}),
       "1986-01-28 14:03:09  0:12:34  BBS                   T555-1234\n", "1986-01-28,14:03:09,0:12:34,BBS,T555-1234\n"},
      {call("(REMOTE) ANN", "", {23, 59, 59, 12, 31, 20, 26, 200, 2, 3}),
       "2026-12-31 23:59:59  200:02:03  (REMOTE) ANN\n", "2026-12-31,23:59:59,200:02:03,(REMOTE) ANN,\n"},
      // A quoted modem text with a comma, and a number with no name.
      {call("", "\"host:23\",5", {0, 0, 1, 2, 3, 20, 27, 0, 0, 5}),
       "2027-02-03 00:00:01  0:00:05                        \"host:23\",5\n",
       "2027-02-03,00:00:01,0:00:05,,\"\"\"host:23\"\",5\"\n"},
      // CP437 letters as their glyphs, control codes where a terminal would act on them as carets.
      {call("\x8e\x1b[2J\x7f", "\r\n", {1, 2, 3, 4, 5, 19, 99, 0, 1, 0}),
       "1999-04-05 01:02:03  0:01:00  \xc3\x84^[[2J^?              ^M^J\n", "1999-04-05,01:02:03,0:01:00,\xc3\x84^[[2J^?,^M^J\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_text_line(c.record), c.text);
    EXPECT_EQ(call_csv_line(c.record), c.csv);
  }
}

TEST(CallLogText, AFieldWithoutItsNulEndsAtItsWidthAndOlderTextAfterTheNulIsNotShown) {
  CallLogRecord r{};
  std::memset(r.name, 'N', sizeof r.name);
  // The 16 bytes are "555", a NUL and 12 characters of older text. The name above has all 21 bytes
  // filled, so only its width can end it.
  std::memcpy(r.number, "555\0OLDER-NUMBER", 16);
  EXPECT_EQ(call_field_text(r.name), std::string(21, 'N'));
  EXPECT_EQ(call_field_text(r.number), "555");
}

TEST(CallLogText, ReadsWholeRecordsAndCountsTheCutEnd) {
  std::vector<uint8_t> bytes(2 * sizeof(CallLogRecord) + 40, 0);
  // Names sit at offset 0, so this marks the first byte of the second record.
  bytes[sizeof(CallLogRecord)] = 'X';
  const CallLogContents log = parse_call_log(bytes);
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[1].name[0], 'X');
  EXPECT_EQ(log.trailing_bytes, 40u);
  EXPECT_TRUE(parse_call_log({}).records.empty());
}

}  // namespace
}  // namespace quorin::serial
