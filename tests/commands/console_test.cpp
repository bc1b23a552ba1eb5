/*
 * Exercises the console's output and input over two channels, the local terminal window and the
 * remote line, with a mask in most calls telling which to use. Output is read back from video
 * memory and from the bytes the fake line has sent. Input comes from scripted keys and from bytes
 * that arrive at set moments of the virtual clock, so a test decides which source is first. The
 * later tests cover polling, where the input mask and a running transfer decide whether the line
 * may be read at all.
 */
#include "commands/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/test_world.h"

namespace quorin::commands {
namespace {

using core::kChannelLocal;
using core::kChannelRemote;
// The channels are separate bits, so a mask can name either, both or neither.
constexpr uint8_t kBoth = kChannelLocal | kChannelRemote;
// An extended key: the scan code is in the high byte and the low byte, where a character would be,
// is zero.
constexpr uint16_t kUpWord = 0x4800;

// The terminal window (screen rows 1-24, no border or margins) on a virtual PC with a scripted
// keyboard and a fake line.
class ConsoleTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    test::define_terminal_window(term_);
    // A fatal failure in SetUp keeps the test body from running, so no test prints into a window
    // that did not open.
    ASSERT_NE(screen::window_open_plain(term_), 0);
  }

  void type(const std::string& text) {
    // The cast keeps a character above 0x7F from being sign-extended into the scan code byte,
    // which stays zero here.
    for (char c : text) keys_.push(static_cast<uint8_t>(c));
  }
  void type_after(uint64_t ms, uint16_t word) {
    keys_.push_at(clock_.monotonic_ns() + ms * 1'000'000, platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
  }
  void arrive(const std::string& text, uint64_t after_ticks = 0) {
    // Copied by length, so zero bytes inside the text arrive as well; GetcFromEachSource and the
    // dropped-carrier test need them.
    line_.arrive(std::vector<uint8_t>(text.begin(), text.end()), after_ticks);
  }
  std::string sent() const { return std::string(line_.sent.begin(), line_.sent.end()); }
  // A row of the terminal window, trailing blanks dropped.
  std::string row(int r) const {
    // Row 0 of the window is screen row 1, below the menu bar.
    std::string s = video_.row_text(r + 1);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  platform::VirtualClock& clock_ = clock;
  platform::VideoMemory& video_ = vm;
  platform::ScriptedKeyboard& keys_ = keyboard;
  test::FakeDriver& line_ = fake_line;
  screen::Window term_;
};

// ---- output ----

struct DestinationCase {
  const char* name;
  uint8_t destinations;
  bool on_screen;
  bool on_line;
};
using ::quorin::test::PrintTo;

class ConsoleDestinations : public ConsoleTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(ConsoleDestinations, TextGoesOnlyWhereTold) {
  const DestinationCase& c = GetParam();
  // The CR LF leaves the cursor at the start of the next row, where the two calls below continue
  // one after the other to make "done!". A mask of 0 drops all three.
  console_printf(c.destinations, term_, "Files: %d of %s\r\n", 3, "A*.*");
  console_puts(c.destinations, term_, "done");
  console_putc(c.destinations, term_, '!');
  EXPECT_EQ(row(0), c.on_screen ? "Files: 3 of A*.*" : "");
  EXPECT_EQ(row(1), c.on_screen ? "done!" : "");
  EXPECT_EQ(sent(), c.on_line ? "Files: 3 of A*.*\r\ndone!" : "");
}

INSTANTIATE_TEST_SUITE_P(Masks, ConsoleDestinations,
                         ::testing::Values(DestinationCase{"local", kChannelLocal, true, false},
                                           DestinationCase{"remote", kChannelRemote, false, true},
                                           DestinationCase{"both", kBoth, true, true},
                                           DestinationCase{"none", 0, false, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConsoleTest, FormattedTextIsCutToOneHundredCharacters) {
  struct Case {
    size_t length;
    size_t sent;
    uint32_t cut;
  };
  // 100 characters still pass whole. 101 lose one and 400 lose 300, yet both count 1, because
  // texts_cut counts texts and not characters.
  for (const Case c : {Case{99, 99, 0}, Case{100, 100, 0}, Case{101, 100, 1}, Case{400, 100, 1}}) {
    // Both resets are needed for each length, since the sent bytes and the counter would otherwise
    // add up over the loop.
    line_.sent.clear();
    reset_console_state();
    const std::string text(c.length, 'x');
    console_printf(kChannelRemote, term_, "%s", text.c_str());
    EXPECT_EQ(sent(), std::string(c.sent, 'x')) << c.length;
    EXPECT_EQ(console_state().texts_cut, c.cut) << c.length;
  }
  // On the screen the cut text wraps: 80 characters, then the last 20 on the next row.
  console_printf(kChannelLocal, term_, "%s%s", std::string(95, 'a').c_str(), "bcdefghijk");
  // 95 a's and 11 letters make 106 characters. The cut keeps 100, ending at "f", so the second row
  // gets the remaining 15 a's and "bcdef".
  EXPECT_EQ(row(0), std::string(80, 'a'));
  EXPECT_EQ(row(1), std::string(15, 'a') + "bcdef");
}

TEST_F(ConsoleTest, PerCentInAnArgumentIsNotAFormat) {
  // The "%s" inside the argument must come out as two plain characters. Using the finished text as
  // a format again would look for an argument that was never passed.
  console_printf(kBoth, term_, "Can't open %s\r\n", "100%s.TXT");
  EXPECT_EQ(sent(), "Can't open 100%s.TXT\r\n");
  EXPECT_EQ(row(0), "Can't open 100%s.TXT");
}

TEST_F(ConsoleTest, LocalControlCharactersAct) {
  // BS steps back so that C replaces B, the tab moves from column 2 to column 8, and DEL takes the
  // E away again, which leaves row 1 blank with the cursor at column 0.
  console_puts(kChannelLocal, term_, "AB\bC\tD\r\nE\x7f");
  EXPECT_EQ(row(0), "AC      D");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(term_.cursor_row, 1);
  EXPECT_EQ(term_.cursor_col, 0);
  // The hardware cursor follows the window cursor.
  EXPECT_EQ(video_.cursor_row(), 2);
  EXPECT_EQ(video_.cursor_col(), 0);
}

TEST_F(ConsoleTest, LocalTextScrollsAtTheFootOfTheWindow) {
  for (int i = 0; i < 25; ++i) console_printf(kChannelLocal, term_, "line %d\r\n", i);
  EXPECT_EQ(row(0), "line 2");
  EXPECT_EQ(row(22), "line 24");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(video_.row_text(0).find_first_not_of(' '), std::string::npos) << "the menu bar row is untouched";
}

TEST_F(ConsoleTest, BellRingsOnlyWhenTheBellSettingIsOn) {
  int rings = 0;
  // Takes the speaker's place to count the rings. It is a local object, so the console may ring
  // only while this test runs.
  platform::Speaker counting(clock_, [&] { ++rings; });
  platform::pc().speaker = &counting;
  core::active_settings().bell = 0;
  console_putc(kChannelLocal, term_, 0x07);
  EXPECT_EQ(rings, 0);
  core::active_settings().bell = 1;
  // With both channels the bell rings once here and the byte goes to the caller unchanged; neither
  // adds a visible character.
  console_putc(kBoth, term_, 0x07);
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(sent(), "\x07");
  EXPECT_EQ(row(0), "");
}

TEST_F(ConsoleTest, RemoteCrGainsItsLfInTextModeWithCrLfEnter) {
  // The LF is added with text mode on and enter_key at 1 together; the text itself holds only the
  // CR.
  serial::line_state().text_mode = true;
  core::active_settings().enter_key = 1;
  console_puts(kChannelRemote, term_, "a\rb");
  EXPECT_EQ(sent(), "a\r\nb");
}

// ---- input ----

TEST_F(ConsoleTest, GetcFromEachSource) {
  type("k");
  EXPECT_EQ(console_getc(kChannelLocal), 'k');
  keys_.push(kUpWord);
  EXPECT_EQ(console_getc(kChannelLocal), screen::kKeyUp) << "the keyboard gives KeyCodes";

  // The length is given because a plain literal would end at the first zero. 0x80 with its top bit
  // removed is zero too and is skipped, while 0xC1 becomes 0x41, "A".
  arrive(std::string("\0\x80\xC1", 3), 5);
  EXPECT_EQ(console_getc(kChannelRemote), 'A') << "zeros skipped, low 7 bits kept";

  // Both: whichever comes first.
  arrive("r", 10);
  // Due two seconds from now, so the caller's "r" is taken first and this key waits for the second
  // call.
  type_after(2000, 'k');
  EXPECT_EQ(console_getc(kBoth), 'r');
  EXPECT_EQ(console_getc(kBoth), 'k');
  // An extended key is no answer on both sources; the caller's character is.
  keys_.push(kUpWord);
  arrive("z", 3);
  EXPECT_EQ(console_getc(kBoth), 'z');
  // With no source named there is nothing to wait for, so the call reports a lost carrier instead
  // of waiting for ever.
  EXPECT_EQ(console_getc(0), kConsoleCarrierLost);
}

struct LineCase {
  const char* name;
  uint8_t echo;
  // The size passed to the reader, counting the closing zero, so at most size - 1 characters are
  // kept. It must not exceed the 64 bytes of the tests' buffers.
  size_t size;
  std::string typed;
  std::string line;
  // The exact bytes of the echo, with the CR LF that closes the line even when nothing else is
  // echoed.
  std::string echoed;
};

// Every LineCase runs twice, once from the line and once from the keyboard, and must give the same
// text both times.
class ConsoleReadLine : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

// Typed by the caller; the echo goes back on the line.
TEST_P(ConsoleReadLine, FromTheCaller) {
  const LineCase& c = GetParam();
  arrive(c.typed, 2);
  // Filled beforehand so that a buffer left untouched would show, above all in the cases that
  // expect an empty line.
  char buffer[64] = "stale";
  console_read_line(kChannelRemote, buffer, c.size, c.echo);
  EXPECT_EQ(std::string(buffer), c.line);
  EXPECT_EQ(sent(), c.echoed);
  EXPECT_EQ(row(0), "") << "nothing on the local screen";
}

// Typed at the keyboard; the echo goes into the terminal window.
TEST_P(ConsoleReadLine, FromTheKeyboard) {
  const LineCase& c = GetParam();
  type(c.typed);
  char buffer[64] = "stale";
  console_read_line(kChannelLocal, buffer, c.size, c.echo);
  EXPECT_EQ(std::string(buffer), c.line);
  EXPECT_EQ(sent(), "");
  // What the echo leaves on screen: BS steps back and blanks the cell it lands on.
  std::string shown;
  // Replays the echo on a model row. In "...\b \b." the BS goes back to column 2 and blanks it,
  // the blank moves to column 3, the second BS returns to 2 and the last dot lands there, giving
  // "...". After a BS the column can lie inside the text, so a character then overwrites instead
  // of being appended.
  size_t col = 0;
  for (char e : c.echoed) {
    if (e == '\r' || e == '\n') continue;
    if (e == '\b') {
      if (col > 0) shown[--col] = ' ';
      continue;
    }
    if (col == shown.size()) shown.push_back(e);
    else shown[col] = e;
    ++col;
  }
  shown.erase(shown.find_last_not_of(' ') + 1);
  EXPECT_EQ(row(0), shown);
  EXPECT_EQ(term_.cursor_row, 1) << "the line ends with CR LF";
}

// Characters beyond the size are dropped without an echo, as U and V are at size 21. A backspace
// with nothing to erase echoes nothing, and with echo off it still removes the character. LF ends
// a line just as CR does, so "more" is not taken in.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleReadLine,
    ::testing::Values(LineCase{"plain_echo", kEchoPlain, 64, "abc\r", "abc", "abc\r\n"},
                      LineCase{"hidden_echo", kEchoHidden, 64, "abc\r", "abc", "...\r\n"},
                      LineCase{"no_echo", kEchoNone, 64, "abc\r", "abc", "\r\n"},
                      LineCase{"hidden_backspace", kEchoHidden, 64, "abc\bd\r", "abd", "...\b \b.\r\n"},
                      LineCase{"del_is_backspace", kEchoPlain, 64, "ab\x7f\r", "a", "ab\b \b\r\n"},
                      LineCase{"silent_backspace", kEchoNone, 64, "ab\bc\r", "ac", "\r\n"},
                      LineCase{"backspace_on_empty_line", kEchoPlain, 64, "\b\bx\r", "x", "x\r\n"},
                      LineCase{"lf_ends_the_line", kEchoPlain, 64, "ok\nmore", "ok", "ok\r\n"},
                      LineCase{"empty_line", kEchoPlain, 64, "\r", "", "\r\n"},
                      LineCase{"size_21_keeps_20", kEchoPlain, 21, "abcdefghijklmnopqrstUV\r",
                               "abcdefghijklmnopqrst", "abcdefghijklmnopqrst\r\n"},
                      LineCase{"size_1_keeps_nothing", kEchoPlain, 1, "ab\r", "", "\r\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConsoleTest, ReadLineOnBothSourcesTakesEitherAndEchoesToBoth) {
  arrive("ab", 2);
  // The keys come after the caller's "ab", so one line is put together from both sources, and the
  // Enter typed here ends it for both.
  type_after(500, 'c');
  type_after(600, '\r');
  char buffer[16];
  console_read_line(kBoth, buffer, sizeof buffer, kEchoPlain);
  EXPECT_EQ(std::string(buffer), "abc");
  EXPECT_EQ(sent(), "abc\r\n");
  EXPECT_EQ(row(0), "abc");
}

TEST_F(ConsoleTest, ReadLineIgnoresExtendedKeys) {
  // Neither arrow may be stored or echoed, whether it comes before the first character or in the
  // middle of the line.
  keys_.push(kUpWord);
  type("a");
  keys_.push(0x4B00);
  type("\r");
  char buffer[16];
  console_read_line(kChannelLocal, buffer, sizeof buffer, kEchoPlain);
  EXPECT_EQ(std::string(buffer), "a");
  EXPECT_EQ(row(0), "a");
}

TEST_F(ConsoleTest, DroppedCarrierEndsTheLineEmptyWithATone) {
  int rings = 0;
  platform::Speaker counting(clock_, [&] { ++rings; });
  platform::pc().speaker = &counting;
  core::active_settings().bell = 1;
  // The read watches the carrier because a remote session is active on a line that starts
  // connected. Four characters are echoed as dots, the carrier falls at tick 20, and the zero byte
  // at tick 40 wakes the wait. The part already typed is thrown away, so a caller of the reader
  // never gets "secr" as an answer.
  core::program_state().remote_active = true;
  line_.carrier = 1;
  serial::line_state().carrier_state = 1;
  arrive("secr", 2);
  line_.carrier_at(0, 20);
  // The carrier change wakes no poll by itself; line noise after it does.
  arrive(std::string(1, '\0'), 40);
  char buffer[16];
  console_read_line(kBoth, buffer, sizeof buffer, kEchoHidden);
  EXPECT_EQ(std::string(buffer), "");
  EXPECT_EQ(rings, 1);
  // The modem is set up again between the echo and the line's end.
  EXPECT_EQ(sent().substr(0, 4), "....");
  EXPECT_EQ(sent().substr(sent().size() - 2), "\r\n");
}

TEST_F(ConsoleTest, DirectConnectionIgnoresTheCarrier) {
  core::program_state().remote_active = true;
  // The test raises no carrier although the session is remote. Without this flag the read would
  // end empty, as it does after a dropped carrier.
  core::program_state().direct_connect = true;
  arrive("ok\r", 5);
  char buffer[16];
  console_read_line(kBoth, buffer, sizeof buffer, kEchoPlain);
  EXPECT_EQ(std::string(buffer), "ok");
}

TEST_F(ConsoleTest, WaitKeyOrRemote) {
  type_after(50, 'q');
  EXPECT_EQ(wait_key_or_remote(), 'q');
  // 0xE1 loses its top bit and becomes 0x61, "a", as in console_getc.
  arrive("\xE1", 4);
  EXPECT_EQ(wait_key_or_remote(), 'a');
  // An extended key does not end the wait.
  keys_.push(kUpWord);
  arrive("x", 4);
  EXPECT_EQ(wait_key_or_remote(), 'x');
}

TEST_F(ConsoleTest, PollKeyGivesAsciiKeysOnly) {
  EXPECT_EQ(poll_key(), 0);
  type("y");
  EXPECT_EQ(poll_key(), 'y');
  // An extended key gives 0, the same as no key at all, so a caller of poll_key cannot tell the
  // two apart.
  keys_.push(kUpWord);
  EXPECT_EQ(poll_key(), 0);
  keys_.press_scroll_lock();
  EXPECT_EQ(poll_key(), 0);
}

struct PollCase {
  const char* name;
  uint8_t input_mask;
  bool transfer_active;
  // Arrives before the poll, so where a key is given too, both are waiting and the case shows
  // which one is chosen.
  std::string received;
  uint16_t key;  // 0: none
  int16_t expected;
};

class ConsolePoll : public ConsoleTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(ConsolePoll, KeyOrRemote) {
  const PollCase& c = GetParam();
  core::program_state().input_mask = c.input_mask;
  core::program_state().transfer_active = c.transfer_active;
  arrive(c.received);
  if (c.key != 0) keys_.push(c.key);
  // The poll is called through the hook, so the test also shows that the installer put it there.
  install_console_hooks();
  EXPECT_EQ(core::hooks().poll_key_or_remote(), c.expected);
}

// When the mask allows the line and no transfer runs, the caller's byte wins over a waiting key,
// cut to 7 bits: 0x83 becomes 0x03. Unlike poll_key, this poll passes an extended key on as its
// KeyCode.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsolePoll,
    ::testing::Values(PollCase{"caller_first", kBoth, false, "\x83", 'k', 0x03},
                      PollCase{"local_mask_reads_keys", kChannelLocal, false, "x", 'k', 'k'},
                      PollCase{"transfer_reads_keys", kBoth, true, "x", 0x011B, 27},
                      PollCase{"extended_key", kBoth, false, "", kUpWord, screen::kKeyUp},
                      PollCase{"caller_only_mask", kChannelRemote, false, "s", 0, 's'},
                      PollCase{"nothing", kBoth, false, "", 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConsoleTest, PollDuringTransferLeavesTheCallersBytesForTheTransfer) {
  core::program_state().input_mask = kBoth;
  core::program_state().transfer_active = true;
  arrive("\x06");
  // The mask allows the line, so it is the running transfer alone that makes the poll give 0. Had
  // the poll taken the byte, receive_char below would not find it.
  EXPECT_EQ(poll_key_or_remote(), 0);
  EXPECT_EQ(serial::receive_char(), 0x06);
}

}  // namespace
}  // namespace quorin::commands
