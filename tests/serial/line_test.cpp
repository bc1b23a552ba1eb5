/*
 * Runs the line's pauses, sends and reads against a fake driver on a virtual clock, so durations
 * can be checked to the tick. Bytes and keys are queued with a delay counted from the current
 * tick, and the call under test then moves the clock until a byte, a key or its limit ends it.
 * Text mode, settings and carrier flags are set in shared state before the call.
 */
#include "serial/line.h"

#include <cstring>
#include <ostream>

#include "core/program_state.h"
#include "line_fixture.h"

namespace quorin::serial {

// Google Test finds this by argument-dependent lookup, so it stays outside the unnamed namespace.
// The byte is cast so that it prints as a number, not as a raw character.
void PrintTo(const ReadResult& r, std::ostream* os) {
  *os << "{end " << static_cast<int>(r.end) << ", byte " << static_cast<int>(r.byte) << "}";
}

namespace {

TEST_F(LineTest, PausesLastTwoTicksAUnitPlusOne) {
  for (const auto& [units, ticks] : {std::pair{0, 1}, std::pair{10, 21}}) {
    const uint64_t start = now_ticks();
    EXPECT_EQ(pause(static_cast<uint16_t>(units)), -1);
    EXPECT_EQ(now_ticks() - start, static_cast<uint64_t>(ticks)) << units << " units";
  }
}

TEST_F(LineTest, PauseAndFlushDropsWhatArrivedMeanwhile) {
  // Tick 3 falls inside the 9 ticks that 4 units last, so the answer is there to be dropped when
  // the pause ends.
  fake_.arrive(bytes("OK\r"), 3);
  pause_and_flush(4);
  EXPECT_EQ(receive_char(), 0);
  EXPECT_TRUE(fake_.arrivals.empty());
}

TEST_F(LineTest, WaitCharGivesTheByteOrTimesOut) {
  fake_.arrive({'x'}, 5);
  uint64_t start = now_ticks();
  EXPECT_EQ(wait_char(4), ReadResult::of('x'));
  EXPECT_EQ(now_ticks() - start, 5u);

  start = now_ticks();
  EXPECT_EQ(wait_char(4).end, ReadEnd::TimedOut);
  EXPECT_EQ(now_ticks() - start, 9u);

  fake_.arrive({'y'}, 12);  // after the 9 ticks of 4 units
  EXPECT_EQ(wait_char(4).end, ReadEnd::TimedOut);
}

TEST_F(LineTest, SendStringAddsLineFeedOnlyForUserTextWithCrLf) {
  struct Case {
    bool text_mode;
    uint16_t enter_key;
    const char* expected;
  } cases[] = {
      {true, 1, "AB\r\n"},
      {false, 1, "AB\r"},
      {true, 0, "AB\r"},
  };
  for (const Case& c : cases) {
    fake_.sent.clear();
    line_state().text_mode = c.text_mode;
    core::active_settings().enter_key = c.enter_key;
    send_string("AB\r");
    EXPECT_EQ(sent(), c.expected) << "text_mode " << c.text_mode << " enter_key " << c.enter_key;
  }
}

TEST_F(LineTest, SendCharWaitsForTheDriverToTakeTheByte) {
  int refusals = 3;
  // Refuses at 3, 2 and 1 and accepts at 0, which leaves -1; a negative count therefore shows that
  // the sender asked again after every refusal.
  fake_.transmit_ready_hook = [&] { return refusals-- <= 0; };
  send_char('Z');
  EXPECT_EQ(sent(), "Z");
  EXPECT_LT(refusals, 0);
}

TEST_F(LineTest, FilterDropsBytesOnlyForUserTextWithFilterOn) {
  std::strcpy(core::config().filter_string, "\x0c\x07");
  struct Case {
    bool text_mode;
    uint16_t in_filter;
    uint8_t byte;
    int expected;
  } cases[] = {
      {true, 1, 0x0C, 0},    {true, 1, 0x07, 0},    {true, 1, 'A', 'A'},
      {false, 1, 0x0C, 0x0C}, {true, 0, 0x0C, 0x0C},
      {true, 1, 0x8C, 0x8C},  // bit 7 is not stripped before the look-up
  };
  for (const Case& c : cases) {
    line_state().text_mode = c.text_mode;
    core::active_settings().in_filter = c.in_filter;
    fake_.arrive({c.byte});
    EXPECT_EQ(receive_char(), c.expected) << "byte " << int{c.byte} << " text_mode " << c.text_mode;
  }
  // A filtered byte and an empty line both give 0, so the result alone does not tell them apart.
  EXPECT_EQ(receive_char(), 0);  // nothing waits
}

TEST_F(LineTest, TransferReceiveStopsAtOnceWhenTheCarrierDroppedDuringATransfer) {
  fake_.arrive({'x'});
  line_state().carrier_state = 0;
  line_state().carrier_at_start = 1;
  core::program_state().transfer_active = true;
  const uint64_t start = now_ticks();
  // The lost carrier wins over the byte already waiting, which stays queued for the read below.
  EXPECT_EQ(transfer_receive(10).end, ReadEnd::CarrierLost);
  EXPECT_EQ(now_ticks(), start);

  // Outside a transfer the same state does not stop the read.
  core::program_state().transfer_active = false;
  EXPECT_EQ(transfer_receive(10), ReadResult::of('x'));
}

TEST_F(LineTest, TransferReceiveEndsOnEscFromThePoll) {
  test::ScriptedKeys keys;
  core::hooks().poll_key_or_remote = [&] { return keys.poll(); };
  // The 'a' at tick 2 must not end the read; Esc at tick 4 does, before the byte due at tick 8.
  keys.type('a', 2);
  keys.type(kEscKey, 4);
  fake_.arrive({'x'}, 8);
  const uint64_t start = now_ticks();
  EXPECT_EQ(transfer_receive(10).end, ReadEnd::Esc);
  EXPECT_EQ(now_ticks() - start, 4u);
  EXPECT_EQ(transfer_receive(10), ReadResult::of('x'));
  EXPECT_EQ(transfer_receive(3).end, ReadEnd::TimedOut);
}

TEST_F(LineTest, DrainLineSwallowsTheWholeAnswer) {
  uint64_t start = now_ticks();
  EXPECT_FALSE(drain_line());
  // Silence from the start lasts as long as a 10-unit wait, 2 * 10 + 1 ticks. Once a byte has
  // come, the limit is the 9 ticks of 4 units, counted afresh after each byte, so gaps of 5 do not
  // split the answer.
  EXPECT_EQ(now_ticks() - start, 21u);

  // An answer whose bytes come 5 ticks apart is one answer; it ends 9 silent ticks after the last.
  fake_.arrive({'0'}, 3);
  fake_.arrive({'\r'}, 8);
  fake_.arrive({'4'}, 13);
  start = now_ticks();
  EXPECT_TRUE(drain_line());
  EXPECT_TRUE(fake_.arrivals.empty());
  EXPECT_EQ(now_ticks() - start, 13u + 9u);
}

TEST_F(LineTest, PauseAbortableDropsKeysButEsc) {
  test::ScriptedKeys keys;
  int read = 0;
  core::hooks().read_key = [&] {
    const int16_t k = keys.poll();
    // Zero means no key was waiting, so only real keys are counted.
    if (k != 0) ++read;
    return k;
  };
  keys.type('a', 2);
  keys.type('b', 4);
  uint64_t start = now_ticks();
  EXPECT_EQ(pause_abortable(10), -1);
  EXPECT_EQ(now_ticks() - start, 21u);
  EXPECT_EQ(read, 2);  // both taken out of the buffer

  keys.type('c', 1);
  keys.type(kEscKey, 6);
  start = now_ticks();
  // Esc gives 0 where a full pause gives -1, and the 'c' before it is dropped without shortening
  // the wait.
  EXPECT_EQ(pause_abortable(10), 0);
  EXPECT_EQ(now_ticks() - start, 6u);
}

}  // namespace
}  // namespace quorin::serial
