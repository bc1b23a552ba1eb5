/*
 * Checks how received bytes become the JSON event lines of a terminal recording, first in the
 * encoder alone and then through a file. The encoder gathers bytes with add(), and take_event()
 * turns them into one timed line, or an empty string when there is nothing to give. Valid UTF-8 is
 * kept and other bursts are converted from CP437. The file tests move a virtual clock between
 * bytes, so the event times are exact.
 */
#include "terminal/recording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_world.h"

namespace quorin::terminal {
namespace {

// Passing true marks the end of input, so an unfinished sequence is written out instead of held
// back. A fresh encoder for each call keeps one case's CP437 finding from affecting the next.
std::string encoded(const std::string& bytes) {
  CastEncoder encoder;
  for (const char c : bytes) encoder.add(static_cast<uint8_t>(c));
  return encoder.take_event(0.0, true);
}

TEST(CastEncoder, KeepsUtf8AndTakesABurstThatIsNotAsCp437) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;  // between the quotes of the event
  };
  // The choice covers the whole burst: C3 A9 alone would be a valid letter, but the B0 after it
  // cannot start a sequence, so all three bytes are converted as CP437.
  const std::vector<Case> cases = {
      {"ascii with JSON escapes", "a\"b\\c\r\n\t\x1b[1m\x7f", "a\\\"b\\\\c\\r\\n\\t\\u001b[1m\x7f"},
      {"valid UTF-8 as it is", "\xc3\xa9t\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80"},
      {"CP437 box and letters", "\xc9\xcd\xbb \x8e\x81", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\x84\xc3\xbc"},
      {"a lead byte whose sequence breaks", "\xc3" "A", "\xe2\x94\x9c" "A"},
      {"overlong and surrogate forms", "\xc0\x80\xed\xa0\x80", "\xe2\x94\x94\xc3\x87\xcf\x86\xc3\xa1\xc3\x87"},
      {"a sequence cut by the end", "x\xe2\x94", "x\xce\x93\xc3\xb6"},
      {"UTF-8 look-alikes in a CP437 burst", "\xc3\xa9\xb0", "\xe2\x94\x9c\xe2\x8c\x90\xe2\x96\x91"},
      {"NUL", std::string("\0", 1), "\\u0000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(c.bytes), "[0.000000, \"o\", \"" + c.text + "\"]\n") << c.what;
  }
}

TEST(CastEncoder, ASequenceSplitAcrossEventsWaitsForItsEnd) {
  CastEncoder encoder;
  // E2 94 is the start of a three-byte sequence. The first event carries only "a", and the
  // finished character takes the time of the later call, 2.0.
  for (const uint8_t b : {uint8_t{'a'}, uint8_t{0xE2}, uint8_t{0x94}}) encoder.add(b);
  EXPECT_EQ(encoder.take_event(1.5), "[1.500000, \"o\", \"a\"]\n");
  EXPECT_TRUE(encoder.busy());
  encoder.add(0x80);
  EXPECT_EQ(encoder.take_event(2.0), "[2.000000, \"o\", \"\xe2\x94\x80\"]\n");
  EXPECT_FALSE(encoder.busy());
  EXPECT_EQ(encoder.take_event(3.0), "");
}

TEST(CastEncoder, OnceAHostShowsCp437AllItSendsAfterIsCp437) {
  CastEncoder encoder;
  const auto burst = [&](const std::string& bytes) {
    for (const char c : bytes) encoder.add(static_cast<uint8_t>(c));
    return encoder.take_event(0.0);
  };
  EXPECT_EQ(burst("\xc3\xa9"), "[0.000000, \"o\", \"\xc3\xa9\"]\n");
  EXPECT_EQ(burst("\x8e"), "[0.000000, \"o\", \"\xc3\x84\"]\n");
  // CD BB is also a well-formed UTF-8 pair, so only the memory of the earlier 8E makes it two box
  // characters.
  EXPECT_EQ(burst("\xcd\xbb"), "[0.000000, \"o\", \"\xe2\x95\x90\xe2\x95\x97\"]\n");
}

class RecordingTest : public test::PcWorld {};

std::string file_text(FILE* file) {
  // The reader was made with dup() and shares its file offset with the writing handle, so it has
  // to go back to the start first.
  std::rewind(file);
  std::string text;
  char block[512];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return text;
}

TEST_F(RecordingTest, BurstsBecomeEventsTimedFromTheStart) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The recording closes its file; a second handle reads it back.
  FILE* reader = fdopen(dup(fileno(file)), "rb");
  // The clock is already at least five seconds along when the recording starts, which shows that
  // times count from the start and not from clock zero.
  clock.advance_ns(5'000'000'000);
  ASSERT_TRUE(start_recording(platform::UniqueFile(file), "test.cast", 80, 24, 1798761600));
  clock.advance_ns(250'000'000);
  for (const char c : std::string("AB")) {
    record_received(static_cast<uint8_t>(c));
    clock.advance_ns(100'000);  // a burst: bytes 0.1 ms apart
  }
  // A and B share one event, stamped with A's time of 0.25 s. Two steps of 0.1 ms and this 1.5 s
  // pause put C at 1.7502 s, in an event of its own.
  clock.advance_ns(1'500'000'000);
  record_received('C');
  EXPECT_EQ(finish_recording(), "");
  EXPECT_EQ(file_text(reader),
            "{\"version\": 2, \"width\": 80, \"height\": 24, \"timestamp\": 1798761600}\n"
            "[0.250000, \"o\", \"AB\"]\n"
            "[1.750200, \"o\", \"C\"]\n");
  std::fclose(reader);
}

TEST_F(RecordingTest, AFileThatCannotBeWrittenEndsTheRecordingWithAMessage) {
  // This Linux device opens normally but fails writes as if the disk were full. The header already
  // fails, so start_recording() returns false, and the reason is still there for
  // finish_recording() to return.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(start_recording(platform::UniqueFile(full), "full.cast", 80, 24, 0));
  EXPECT_EQ(finish_recording(), "the recording full.cast stopped: it could not be written");
  record_received('x');  // nothing to write to, and no fault
}

}  // namespace
}  // namespace quorin::terminal
