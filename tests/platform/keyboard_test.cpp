/*
 * Drives TerminalKeyboard through a pipe or pseudo-terminal, and ScriptedKeyboard with keys pushed
 * by the test, both on a virtual clock. A test writes bytes at the far end, and the keyboard takes
 * them in when it is polled or when the idle gate blocks. Time moves when a test advances the
 * clock or the gate sleeps, so the ESC wait and the limit on polling can be checked to the exact
 * millisecond. The keyboard, the gate and the test share that one clock.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/idle.h"

namespace quorin::platform {
namespace {

// Nanoseconds in a millisecond, since the clock counts in nanoseconds and the waits are given in
// milliseconds.
constexpr uint64_t kMs = 1'000'000;

class TerminalKeyboardTest : public ::testing::Test {
 protected:
  // If an assertion fails here, GoogleTest skips the test body but still runs TearDown, which
  // therefore copes with descriptors of -1 and a null keyboard.
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    // The last argument is the ESC wait in milliseconds; the tests below count on 50.
    keyboard_ = std::make_unique<TerminalKeyboard>(gate_, fds_[0], "xterm", 50);
  }
  void TearDown() override {
    // The keyboard goes first, so that it never outlives the descriptor it reads.
    keyboard_.reset();
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // The write comes before any read in the same thread, so the bytes must fit into the pipe or the
  // test would hang. The longest input here is 8001 bytes. A failed assertion leaves this helper,
  // not the calling test.
  void type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Bytes already written can still be read; after them the reader gets end of file. The -1 keeps
  // TearDown from closing the descriptor a second time.
  void hang_up() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  // gate_ is built from clock_ and keyboard_ from gate_, so this order of declaration matters for
  // construction and, in reverse, for destruction.
  VirtualClock clock_;
  IdleGate gate_{clock_};
  int fds_[2] = {-1, -1};
  std::unique_ptr<TerminalKeyboard> keyboard_;
};

TEST_F(TerminalKeyboardTest, KeysComeOutInOrder) {
  type("ab\x1b[A\r");
  EXPECT_EQ(keyboard_->read_key(), 0x1E61);
  EXPECT_EQ(keyboard_->read_key(), 0x3062);
  EXPECT_EQ(keyboard_->read_key(), 0x4800);
  EXPECT_EQ(keyboard_->read_key(), 0x1C0D);
  EXPECT_FALSE(keyboard_->key_ready());
}

TEST_F(TerminalKeyboardTest, EscThenLetterAfterTheWaitAreTwoKeys) {
  type("\x1b");
  // read_key waits through the gate, which sleeps until the ESC wait ends.
  EXPECT_EQ(keyboard_->read_key(), 0x011B);
  EXPECT_GE(clock_.monotonic_ns(), 50 * kMs);
  // The ESC is already taken, so this is a plain d, 0x2064, and not Alt-D, 0x2000.
  type("d");
  EXPECT_EQ(keyboard_->read_key(), 0x2064);
}

TEST_F(TerminalKeyboardTest, LateLetterDoesNotJoinAnEscAlreadyTaken) {
  type("\x1b");
  EXPECT_FALSE(keyboard_->key_ready());  // the ESC waits
  clock_.advance_ns(200 * kMs);          // the program was busy; meanwhile "d" came
  type("d");
  // The 50 ms ran out long before this call, so the ESC has to be settled before the new byte is
  // read. Read first, "d" would join it and give 0x2000.
  EXPECT_EQ(keyboard_->read_key(), 0x011B);
  EXPECT_EQ(keyboard_->read_key(), 0x2064);
}

TEST_F(TerminalKeyboardTest, EscAndLetterTogetherAreAlt) {
  type("\x1b");
  EXPECT_FALSE(keyboard_->key_ready());
  // 10 ms is inside the ESC wait, so the two bytes still count as one key.
  clock_.advance_ns(10 * kMs);
  type("d");
  EXPECT_EQ(keyboard_->read_key(), 0x2000);
  EXPECT_FALSE(keyboard_->key_ready());
}

// The limit saves a read of the input on each pass of a tight loop. At time 0 the first poll has
// looked, so "x" stays unseen in the pipe until the clock reaches 1 ms. A block by the gate takes
// input in regardless of the limit, which is how "y" arrives without the clock moving.
TEST_F(TerminalKeyboardTest, TightPollingReadsAtMostOncePerMillisecondUnlessTheGateBlocked) {
  EXPECT_FALSE(keyboard_->key_ready());  // the first look
  gate_.activity();                      // the loop found work elsewhere, so no block follows
  type("x");
  EXPECT_FALSE(keyboard_->key_ready());  // within the same millisecond: not looked at
  EXPECT_EQ(gate_.block_count(), 0u);
  EXPECT_EQ(keyboard_->state().count, 0);
  clock_.advance_ns(kMs);
  EXPECT_TRUE(keyboard_->key_ready());
  EXPECT_EQ(keyboard_->read_key(), 0x2D78);

  type("y");
  const uint64_t blocks = gate_.block_count();
  EXPECT_FALSE(keyboard_->key_ready());  // throttled, and marks the poll site empty
  EXPECT_FALSE(keyboard_->key_ready());  // second empty poll: the gate blocks and drains the pipe
  EXPECT_GT(gate_.block_count(), blocks);
  // The poll before this one returned false although its block took in the key; the next poll is
  // the one that reports it.
  EXPECT_TRUE(keyboard_->key_ready());
  EXPECT_EQ(keyboard_->read_key(), 0x1579);
  EXPECT_EQ(clock_.monotonic_ns(), kMs);  // the input ended the wait, not the clock
}

TEST_F(TerminalKeyboardTest, BlockingGateDrainsInputAndWakesForTheEscWait) {
  type("q");
  gate_.block();
  EXPECT_EQ(keyboard_->state().count, 1);  // taken in before sleeping, so no sleep
  EXPECT_EQ(clock_.monotonic_ns(), 0u);
  EXPECT_EQ(keyboard_->read_key(), 0x1071);

  type("\x1b");
  gate_.block();  // takes in the ESC, sleeps until its wait is over
  // The wait runs from the moment the ESC was taken in, here time 0, so the gate wakes at exactly
  // 50 ms.
  EXPECT_EQ(clock_.monotonic_ns(), 50 * kMs);
  EXPECT_TRUE(keyboard_->key_ready());
  EXPECT_EQ(keyboard_->read_key(), 0x011B);
}

TEST_F(TerminalKeyboardTest, F12TogglesScrollLockAndCtrlF12SetsBreak) {
  type("\x1b[24~");
  // Moves past the one-look-per-millisecond limit, so that the next call really reads the pipe.
  clock_.advance_ns(kMs);
  EXPECT_FALSE(keyboard_->key_ready());
  EXPECT_EQ(keyboard_->shift_flags() & kFlagScrollLock, kFlagScrollLock);
  type("\x1b[24~");
  clock_.advance_ns(kMs);
  // No key poll comes before this, so shift_flags has to take in the second F12 itself.
  EXPECT_EQ(keyboard_->shift_flags() & kFlagScrollLock, 0);

  EXPECT_FALSE(keyboard_->take_break());
  type("\x1b[24;5~");
  clock_.advance_ns(kMs);
  EXPECT_TRUE(keyboard_->take_break());  // seen without a key poll
  // Taking the break clears it, so one Ctrl-F12 is reported once.
  EXPECT_FALSE(keyboard_->take_break());
  EXPECT_EQ(keyboard_->state().count, 0);  // neither queued a key
}

TEST_F(TerminalKeyboardTest, ShiftFlagsKeepScrollLockButHideCapsAndNumLock) {
  keyboard_->set_shift_flags(kFlagScrollLock | kFlagNumLock | kFlagCapsLock | kFlagInsert);
  EXPECT_EQ(keyboard_->shift_flags(), kFlagScrollLock | kFlagInsert);
  keyboard_->set_shift_flags(0);
  EXPECT_EQ(keyboard_->shift_flags(), 0);
}

// A piece has 24 bytes and makes 22 words, so 300 of them are 7200 bytes and 6600 words. Keys that
// find no room must wait, not be dropped.
TEST_F(TerminalKeyboardTest, PasteLongerThanTheBufferArrivesWholeAndInOrder) {
  // Text, cursor keys and Alt-comma (which comes as two words, ESC and the comma).
  const std::string_view piece = "export TERM=vt100;\x1b[A\x1b,\r";
  const std::vector<uint16_t> piece_words = {0x1265, 0x2D78, 0x1970, 0x186F, 0x1372, 0x1474, 0x3920, 0x1454,
                                             0x1245, 0x1352, 0x324D, 0x0D3D, 0x2F76, 0x1474, 0x0231, 0x0B30,
                                             0x0B30, 0x273B, 0x4800, 0x011B, 0x332C, 0x1C0D};
  std::string bytes;
  std::vector<uint16_t> expected;
  for (int i = 0; i < 300; ++i) {
    bytes += piece;
    expected.insert(expected.end(), piece_words.begin(), piece_words.end());
  }
  ASSERT_GT(bytes.size(), 4096u);
  type(bytes);
  std::vector<uint16_t> got;
  while (got.size() < expected.size()) {
    const uint16_t word = keyboard_->read_key();
    // read_key gives 0 when no key can come any more; leaving here lets the comparison below show
    // what is missing.
    if (word == 0) break;
    got.push_back(word);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(keyboard_->state().dropped, 0u);
  EXPECT_FALSE(keyboard_->key_ready());
}

TEST_F(TerminalKeyboardTest, FullBufferLeavesThePasteInTheInputAndLetsTheGateSleep) {
  type(std::string(8000, 'a') + "b");
  EXPECT_TRUE(keyboard_->key_ready());
  // The program is busy elsewhere and reads no key: the gate sleeps until its moment, not
  // spinning on input that has nowhere to go.
  gate_.wake_at(WakeSlot::Pause, 10 * kMs);
  gate_.block();
  // If the gate still watched the pipe, the unread bytes would end the sleep at once and the clock
  // would stay at 0.
  EXPECT_EQ(clock_.monotonic_ns(), 10 * kMs);
  EXPECT_EQ(keyboard_->state().dropped, 0u);
  for (int i = 0; i < 8000; ++i) ASSERT_EQ(keyboard_->read_key(), 0x1E61) << i;
  // All the other keys are alike, so the b at the end shows that exactly 8000 came before it.
  EXPECT_EQ(keyboard_->read_key(), 0x3062);
}

// The buffer fills before the 100 letters are through, so the end of the input is reached with
// keys still held back. Those keys, and the ESC behind them, must come out before read_key gives
// 0.
TEST_F(TerminalKeyboardTest, KeysKeptBackByAFullBufferStillComeAfterTheInputCloses) {
  type(std::string(100, 'a') + "\x1b");
  hang_up();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(keyboard_->read_key(), 0x1E61) << i;
  EXPECT_EQ(keyboard_->read_key(), 0x011B);
  EXPECT_EQ(keyboard_->read_key(), 0);
  EXPECT_TRUE(keyboard_->input_closed());
}

TEST_F(TerminalKeyboardTest, EndOfInputIsReportedNotSpunOn) {
  type("z\x1b");
  hang_up();
  EXPECT_EQ(keyboard_->read_key(), 0x2C7A);
  EXPECT_EQ(keyboard_->read_key(), 0x011B);  // the ESC sent before the end is still a key
  // With the input at its end, read_key returns 0 instead of waiting for a key that can't come.
  EXPECT_EQ(keyboard_->read_key(), 0);
  EXPECT_TRUE(keyboard_->input_closed());
  EXPECT_FALSE(keyboard_->key_ready());
}

// Covers the other way an input ends: a pipe gives end of file, but a terminal whose master side
// is gone gives a read error.
TEST(TerminalKeyboard, TerminalGoneGivesInputClosed) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  // In the default line mode the terminal would hold the bytes back until a newline, and the
  // sequence sent below has none.
  cfmakeraw(&tio);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);

  VirtualClock clock;
  IdleGate gate(clock);
  TerminalKeyboard keyboard(gate, slave, "xterm", 50);
  ASSERT_EQ(write(master, "\x1b[1;5D", 6), 6);
  EXPECT_EQ(keyboard.read_key(), 0x7300);
  close(master);  // reading the slave now fails with EIO
  EXPECT_EQ(keyboard.read_key(), 0);
  EXPECT_TRUE(keyboard.input_closed());
  close(slave);
}

TEST(TerminalKeyboard, EscWaitComesFromTheEnvironment) {
  VirtualClock clock;
  IdleGate gate(clock);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Case {
    const char* value;
    int ms;
  };
  // 120 and 0 are taken as they are; text that is no number, a negative value and 99999 all fall
  // back to 50.
  for (const Case& c : {Case{"120", 120}, Case{"0", 0}, Case{"junk", 50}, Case{"-5", 50}, Case{"", 50},
                        Case{"99999", 50}}) {
    setenv("QUORIN_ESC_WAIT_MS", c.value, 1);
    // The keyboard is built after setenv, because the wait is settled by the time the constructor
    // returns.
    EXPECT_EQ(TerminalKeyboard(gate, fds[0], "xterm").esc_wait_ms(), c.ms) << c.value;
  }
  setenv("QUORIN_ESC_WAIT_MS", "120", 1);
  {
    TerminalKeyboard keyboard(gate, fds[0], "xterm");
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    EXPECT_FALSE(keyboard.key_ready());
    clock.advance_ns(80 * kMs);  // past the default wait, within this one
    ASSERT_EQ(write(fds[1], "d", 1), 1);
    EXPECT_EQ(keyboard.read_key(), 0x2000);
  }
  // The environment belongs to the whole process, so the variable must not stay set for later
  // tests.
  unsetenv("QUORIN_ESC_WAIT_MS");
  EXPECT_EQ(TerminalKeyboard(gate, fds[0], "xterm").esc_wait_ms(), TerminalKeyboard::kDefaultEscWaitMs);
  close(fds[0]);
  close(fds[1]);
}

// The timed events are pushed out of order, 30 ms before 10 ms, and must still arrive by their
// times. At time 0 neither is due, so the poll finds no key.
TEST(ScriptedKeyboard, TimedKeysArriveThroughTheGate) {
  VirtualClock clock;
  IdleGate gate(clock);
  ScriptedKeyboard keyboard(&gate);
  keyboard.push(0x1E61);
  keyboard.push_at(30 * kMs, KeyEvent{KeyEvent::Kind::Word, 0x3062});
  keyboard.push_at(10 * kMs, KeyEvent{KeyEvent::Kind::ScrollLock, 0});
  EXPECT_EQ(keyboard.read_key(), 0x1E61);
  EXPECT_FALSE(keyboard.key_ready());
  EXPECT_EQ(keyboard.shift_flags() & kFlagScrollLock, 0);
  EXPECT_EQ(keyboard.read_key(), 0x3062);  // waits; Scroll Lock came on the way
  EXPECT_EQ(clock.monotonic_ns(), 30 * kMs);
  EXPECT_EQ(keyboard.shift_flags() & kFlagScrollLock, kFlagScrollLock);
  EXPECT_EQ(keyboard.read_key(), 0);  // nothing more to come
}

TEST(ScriptedKeyboard, BreakFlagAndKeysBeyondTheBufferWaitTheirTurn) {
  ScriptedKeyboard keyboard;
  keyboard.press_break();
  EXPECT_TRUE(keyboard.take_break());
  EXPECT_FALSE(keyboard.take_break());
  // The words run from 0x0231 to 0x0258, all different, so the loop below would notice a lost or
  // swapped key.
  for (int i = 0; i < 40; ++i) keyboard.push(static_cast<uint16_t>(0x0231 + i));
  keyboard.press_scroll_lock();  // behind the keys, as it was typed
  // Keys that find the buffer full wait outside it and move in as others are read, which is why
  // dropped stays 0.
  EXPECT_EQ(keyboard.state().count, kTypeAheadWords);
  EXPECT_EQ(keyboard.shift_flags() & kFlagScrollLock, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(keyboard.read_key(), 0x0231 + i);
  // Scroll Lock takes effect once the 40 keys ahead of it have been read.
  EXPECT_EQ(keyboard.shift_flags() & kFlagScrollLock, kFlagScrollLock);
  EXPECT_EQ(keyboard.state().dropped, 0u);
  EXPECT_FALSE(keyboard.key_ready());
  // Without a gate there is nothing to wait on, so an empty script gives 0 at once.
  EXPECT_EQ(keyboard.read_key(), 0);
}

}  // namespace
}  // namespace quorin::platform
