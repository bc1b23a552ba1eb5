// TI: how a time is read, what is refused, and how long the waits last on the virtual clock,
// midnight included.
#include <ctime>
#include <string>

#include "platform/dos_clock.h"
#include "scripts/script_fixture.h"
#include "scripts/ti_command.h"
#include "support/param_names.h"

namespace quorin::scripts {
namespace {

// Checks TI at two levels: parse_time() on single words, and the whole command on the virtual
// clock. A plain time is a span to wait, while a T after it means a time of day. For those cases
// start_wall_clock_at() first ties the wall clock to the virtual one, so that sleeping moves both
// together. timed() then runs the command and gives its status with the virtual seconds it took.
struct ParseCase {
  const char* word;
  // The items are the numbers and separators read, so 1:30 has 3 and 1:30. has 4.
  int items, hours, minutes, seconds;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << (*c.word ? c.word : "(empty)"); }
};

class ParseTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTimeTest, ReadsTheForms) {
  const ParseCase& c = GetParam();
  const TimeOfWord t = parse_time(c.word);
  EXPECT_EQ(t.items, c.items);
  EXPECT_EQ(t.hours, c.hours);
  EXPECT_EQ(t.minutes, c.minutes);
  EXPECT_EQ(t.seconds, c.seconds);
}

// A lone number is minutes, a dot leads to seconds, and a colon makes the first number hours only
// if another number follows: 1:30 is 1 hour 30 minutes, but 1: is 1 minute. A number takes two
// digits at most, so 123 reads as 12. Range is not checked here, as 90 passes.
INSTANTIATE_TEST_SUITE_P(Words, ParseTimeTest,
                         ::testing::Values(ParseCase{"5", 1, 0, 5, 0}, ParseCase{"1.30", 3, 0, 1, 30},
                                           ParseCase{"1.", 2, 0, 1, 0}, ParseCase{"1:00.00", 5, 1, 0, 0},
                                           ParseCase{"1:30", 3, 1, 30, 0}, ParseCase{"1:30.", 4, 1, 30, 0},
                                           ParseCase{"1:", 2, 0, 1, 0}, ParseCase{"90", 1, 0, 90, 0},
                                           ParseCase{"123", 1, 0, 12, 0}, ParseCase{"", 0, 0, 0, 0},
                                           ParseCase{"X", 0, 0, 0, 0}, ParseCase{"-5", 0, 0, 0, 0},
                                           ParseCase{"23:59.59", 5, 23, 59, 59}),
                         [](const auto& row) { return ::quorin::test::text_name(row.index, row.param.word); });

// The wall clock follows the virtual one from a chosen local time of day.
class TiTest : public ScriptTest {
 protected:
  void start_wall_clock_at(int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = 87;
    tm.tm_mon = 2;
    tm.tm_mday = 13;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Leaves it to mktime to decide whether summer time applies, so the hour given is the local
    // hour in whatever zone the tests run.
    tm.tm_isdst = -1;
    const time_t base = std::mktime(&tm);
    // The start is subtracted later, so the chosen time holds at this moment however far the
    // virtual clock has already run.
    const uint64_t base_ns = clock.monotonic_ns();
    platform::set_wall_clock_source([this, base, base_ns] {
      const uint64_t ns = clock.monotonic_ns() - base_ns;
      return timespec{base + static_cast<time_t>(ns / platform::kNanosPerSecond),
                      static_cast<long>(ns % platform::kNanosPerSecond)};
    });
  }
  // The wall clock source holds a pointer to this fixture and reads its clock, so it must be
  // removed before the fixture goes away.
  void TearDown() override {
    platform::reset_wall_clock_source();
    ScriptTest::TearDown();
  }
  // The status and the seconds the command took.
  std::pair<core::CommandStatus, double> timed(const char* line) {
    // Measured in nanoseconds, because a clock tick is about 55 ms and too coarse for the 0.001
    // second tolerance.
    const uint64_t start = clock.monotonic_ns();
    const core::CommandStatus status = run(line);
    return {status, static_cast<double>(clock.monotonic_ns() - start) / 1e9};
  }
};

struct SpanCase {
  const char* line;
  core::CommandStatus status;
  double seconds;
  friend void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.line; }
};

class TiSpanTest : public TiTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(TiSpanTest, WaitsRealSecondsOrRefuses) {
  const auto [status, seconds] = timed(GetParam().line);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_NEAR(seconds, GetParam().seconds, 0.001);
}

// Status 2 is a completed wait and 4 a refused parameter, which must take no time. Here the ranges
// apply: 23:59.59 is 86399 seconds and accepted, while 24:00.00, 90 minutes, 1:60 and 1.60 are
// refused. A second word other than T, or a third one, is refused too.
INSTANTIATE_TEST_SUITE_P(Lines, TiSpanTest,
                         ::testing::Values(SpanCase{"TI 5", 2, 300}, SpanCase{"TI 1.30", 2, 90},
                                           SpanCase{"TI 1:00.00", 2, 3600}, SpanCase{"TI 1:30", 2, 5400},
                                           SpanCase{"TI 23:59.59", 2, 86399}, SpanCase{"TI 0.00", 2, 0},
                                           SpanCase{"TI 90", 4, 0}, SpanCase{"TI 24:00.00", 4, 0},
                                           SpanCase{"TI 1:60", 4, 0}, SpanCase{"TI 1.60", 4, 0},
                                           SpanCase{"TI X", 4, 0}, SpanCase{"TI", 4, 0},
                                           SpanCase{"TI 12:00 X", 4, 0}, SpanCase{"TI 12:00 T X", 4, 0}),
                         [](const auto& row) { return ::quorin::test::text_name(row.index, row.param.line); });

// Row 9 must read the same before and after, so a refused time leaves nothing on the screen.
TEST_F(TiTest, ABadTimeShowsTheBadParameterMessageAndLeavesNoWindow) {
  const std::string before = video_.row_text(9);
  EXPECT_EQ(run("TI 90"), core::kStatusBadParameter);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Bad or missing parameter"), std::string::npos);
  EXPECT_EQ(video_.row_text(9), before);
}

// The tick count wraps at midnight during the span.
class TiNearMidnightTest : public TiTest {
 protected:
  // Eighteen ticks are about one second before midnight, so a longer span has to cross it.
  TiNearMidnightTest() { clock.advance_to(platform::TickTime{0, platform::kTicksPerDay - 18}); }
};

// About one second falls before midnight and four after it. A span counted in ticks of the day
// alone would go wrong when the count returns to zero.
TEST_F(TiNearMidnightTest, ASpanRunsOnThroughMidnight) {
  const auto [status, seconds] = timed("TI 0.05");
  EXPECT_EQ(status, core::kStatusDone);
  EXPECT_NEAR(seconds, 5.0, 0.001);
  EXPECT_EQ(clock.now().day, 1u);
}

// At about 18.2 ticks a second, 182 ticks are 10 seconds of the 300 asked for.
TEST_F(TiTest, EscEndsASpan) {
  type_at(182, kEscWord);
  const auto [status, seconds] = timed("TI 5");
  EXPECT_EQ(status, core::kStatusFailed);
  EXPECT_NEAR(seconds, 10.0, 0.1);
}

// From 22:59:57 the target is 3 seconds away. The clock on the top row must have reached the
// target second and still be readable after the command ends.
TEST_F(TiTest, WaitsUntilATimeOfDayShowingTheClock) {
  start_wall_clock_at(22, 59, 57);
  const auto [status, seconds] = timed("TI 23:00.00 T");
  EXPECT_EQ(status, core::kStatusDone);
  EXPECT_NEAR(seconds, 3.0, 0.02);
  EXPECT_EQ(video_.text_at(0, 48, 8), "23:00:00");
  EXPECT_EQ(video_.attr_at(0, 48), 0x70);
}

// The target is earlier in the day than the start, so it means tomorrow: one second to midnight
// and two more. A small t works like the capital.
TEST_F(TiTest, WaitsUntilATimeOfDayPastMidnight) {
  start_wall_clock_at(23, 59, 59);
  const auto [status, seconds] = timed("TI 0:00.02 t");
  EXPECT_EQ(status, core::kStatusDone);
  EXPECT_NEAR(seconds, 3.0, 0.02);
}

// The hour and minute already match and second 10 has passed at second 30, so the wait ends
// instead of lasting almost a whole day.
TEST_F(TiTest, TheTargetSecondAlreadyPassedInTheMinuteEndsAtOnce) {
  start_wall_clock_at(23, 0, 30);
  EXPECT_NEAR(timed("TI 23:00.10 T").second, 0.0, 0.02);
}

// The 91 ticks are about 5 seconds into a wait of one hour.
TEST_F(TiTest, EscEndsATimeOfDayWait) {
  start_wall_clock_at(12, 0, 0);
  type_at(91, kEscWord);
  const auto [status, seconds] = timed("TI 13:00 T");
  EXPECT_EQ(status, core::kStatusFailed);
  EXPECT_NEAR(seconds, 5.0, 0.1);
}

// One minute is about 1092 ticks, so fewer than 200 blocks rule out waking on each tick while
// still leaving room to redraw the clock each second.
TEST_F(TiTest, ATimeOfDayWaitSleepsBetweenSeconds) {
  start_wall_clock_at(12, 0, 0);
  const uint64_t blocks = clock.blocks();
  EXPECT_EQ(run("TI 12:01 T"), core::kStatusDone);
  EXPECT_LT(clock.blocks() - blocks, 200u);
}

}  // namespace
}  // namespace quorin::scripts
