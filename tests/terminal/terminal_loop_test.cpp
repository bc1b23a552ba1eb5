/*
 * Runs the terminal's key and line loop on a simulated PC and checks what it leaves behind: bytes
 * sent, screen cells, cursors, settings and return codes. A test sets its options first, queues
 * received bytes and keys on a virtual clock, then calls terminal_loop() for a single pass up to
 * the next key that ends it, or terminal_session() to have such keys carried out until Scroll
 * Lock. Timing decides the outcome: a key that is already waiting cuts into received data, so
 * tests that need all bytes drawn first schedule the key later. Tables with one row per case cover
 * the emulations, filters, echo and key codes.
 */
#include "terminal/terminal_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/own_settings.h"
#include "core/program_state.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "platform/video_memory.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "serial/line.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/key_script.h"
#include "support/param_names.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "terminal/ansi_emulation.h"
#include "terminal/ansi_keys.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"

namespace quorin::terminal {
namespace {

using test::key_words;

// F5 has the key word 0x3F00, scan code 0x3F with no character. The loop reports such a key as its
// negated scan code, here -0x3F.
constexpr int16_t kF5 = -0x3F;

// The members are public because the check lambdas in kHotKeyCases reach into the fixture from
// outside the class.
class TerminalLoopTest : public quorin::test::PcWorld {
 public:
  // Assigning to line_ writes through the reference and resets fake_line itself, so sent bytes,
  // breaks and pending arrivals start empty. StreamRun calls this from its constructor too, so it
  // has to leave a complete world without help from the test runner.
  void SetUp() override {
    PcWorld::SetUp();
    line_ = test::FakeDriver();
    vm_.clear();
    keyboard_.state().reset();
    status_draws_ = 0;
    screen::install_dialog_hooks();
    core::hooks().draw_status_line = [this] { ++status_draws_; };
    test::define_terminal_window(window_);
  }

  // These keys carry no time and are ready as soon as the loop looks, even when received bytes are
  // waiting as well.
  void type(const std::string& script) {
    for (uint16_t w : key_words(script)) keyboard_.push(w);
  }
  // Typed `ms` milliseconds from now.
  void type_later(const std::string& script, uint64_t ms) {
    // Successive keys are one nanosecond apart, which keeps them in script order. A delay of 50 ms
    // puts the first key 50,000,000 ns from now.
    uint64_t at = clock_.monotonic_ns() + ms * 1'000'000;
    for (uint16_t w : key_words(script)) keyboard_.push_at(at++, platform::KeyEvent{platform::KeyEvent::Kind::Word, w});
  }
  void arrive(const std::string& bytes) { line_.arrive(std::vector<uint8_t>(bytes.begin(), bytes.end())); }
  std::string sent() const { return std::string(line_.sent.begin(), line_.sent.end()); }
  std::string row(int r) const {
    std::string t = vm_.row_bytes(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  // Runs the session with `keys` typed ahead and Scroll Lock after them.
  uint8_t session(const std::string& keys) {
    type(keys);
    keyboard_.press_scroll_lock();
    // Keys that make terminal_loop() return, such as F5 or ALT-C, do not end the session. It deals
    // with them and goes on until Scroll Lock, for which the tests expect 255.
    return terminal_session();
  }

  // These are aliases, not copies: a key pushed through keyboard_ lands in the same object the
  // simulated PC reads.
  platform::VirtualClock& clock_ = clock;
  platform::IdleGate& gate_ = gate;
  platform::ScriptedKeyboard& keyboard_ = keyboard;
  platform::VideoMemory& vm_ = vm;
  platform::Speaker& speaker_ = speaker;
  test::FakeDriver& line_ = fake_line;
  screen::Window window_;
  // Counts calls of the draw_status_line hook, which shows how many keys came out of the loop to
  // be handled by the session.
  int status_draws_ = 0;
};

// One row holds the settings, the received bytes and the screen they must leave. cursor_row is a
// screen row, and the terminal's first line is screen row 1.
struct ReceiveCase {
  const char* name;
  uint8_t emulation;
  uint16_t word_length;  // 3: 8 bits, 2: 7 bits
  uint16_t in_filter;
  const char* filter;
  uint16_t display_cr;
  std::string bytes;
  std::string row1, row2;  // screen rows 1 and 2, trailing blanks dropped
  int cursor_row, cursor_col;
};

using test::PrintTo;

// With display_cr off, "AB\rC" returns to column 0 and C overwrites A, giving "CB" with the cursor
// at column 1. With it on, a line feed is added and C lands on row 2, unless the filter drops LF,
// in which case the cursor stays on row 1. Seven-bit words clear the top bit: 0xC1 becomes 0x41,
// 'A', and 0x80 becomes an unseen NUL. Strings with a NUL need their explicit length, and "A\x80"
// "B" is split because B would otherwise be read as another hex digit.
const ReceiveCase kReceiveCases[] = {
    {"NUL unseen in ASCII", kEmulationAscii, 3, 0, "", 0, std::string("A\0B", 3), "AB", "", 1, 2},
    {"NUL unseen in Ctrl", kEmulationCtrl, 3, 0, "", 0, std::string("A\0B", 3), "AB", "", 1, 2},
    {"NUL unseen in VT100", kEmulationVt100, 3, 0, "", 0, std::string("A\0B", 3), "AB", "", 1, 2},
    {"NUL unseen in VT52", kEmulationVt52, 3, 0, "", 0, std::string("A\0B", 3), "AB", "", 1, 2},
    {"7 bits drop 0x80", kEmulationCtrl, 2, 0, "", 0, "A\x80" "B", "AB", "", 1, 2},
    {"7 bits clear bit 7", kEmulationAscii, 2, 0, "", 0, "\xC1\xC2", "AB", "", 1, 2},
    {"8 bits keep bit 7", kEmulationAscii, 3, 0, "", 0, "\xC1", "\xC1", "", 1, 1},
    {"CR/LF display", kEmulationAscii, 3, 0, "", 1, "AB\rC", "AB", "C", 2, 1},
    {"CR alone", kEmulationAscii, 3, 0, "", 0, "AB\rC", "CB", "", 1, 1},
    {"CR/LF with LF filtered", kEmulationAscii, 3, 1, "\n", 1, "ABC\r", "ABC", "", 1, 0},
    {"DEL moves left", kEmulationAscii, 3, 0, "", 0, "AB\x7f", "AB", "", 1, 1},
    {"DEL like BS in VT100", kEmulationVt100, 3, 0, "", 0, "AB\x7f" "C", "AC", "", 1, 2},
    {"filter on, empty", kEmulationAscii, 3, 1, "", 0, "ABC", "ABC", "", 1, 3},
    {"filter drops its bytes", kEmulationAscii, 3, 1, "BD", 0, "ABCDE", "ACE", "", 1, 3},
    {"filter off keeps them", kEmulationAscii, 3, 0, "BD", 0, "ABCDE", "ABCDE", "", 1, 5},
    {"filter before DEL", kEmulationAscii, 3, 1, "\x7f", 0, "AB\x7f", "AB", "", 1, 2},
};

class ReceivedBytesRows : public TerminalLoopTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceivedBytesRows, ReceivedBytes) {
  const ReceiveCase& c = GetParam();
  auto& s = core::active_settings();
  s.emulation = c.emulation;
  s.word_length = c.word_length;
  s.in_filter = c.in_filter;
  s.display_cr = c.display_cr;
  // The switch in_filter belongs to the active settings, but the list of filtered bytes is in the
  // configuration. strcpy does no bounds check, so a new row's filter must fit that field.
  std::strcpy(core::config().filter_string, c.filter);
  arrive(c.bytes);
  // The second of delay lets every received byte be drawn first; a key ready at once would end the
  // loop after one byte.
  type_later("<f5>", 1000);
  EXPECT_EQ(terminal_loop(), kF5);
  EXPECT_EQ(row(1), c.row1);
  EXPECT_EQ(row(2), c.row2);
  // The terminal cursor is kept relative to the window, whose top is screen row 1.
  EXPECT_EQ(terminal_state().cursor_row + 1, c.cursor_row);
  EXPECT_EQ(terminal_state().cursor_col, c.cursor_col);
  // Received data alone must not cause anything to be sent back.
  EXPECT_TRUE(sent().empty());
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, ReceivedBytesRows, ::testing::ValuesIn(kReceiveCases), test::RowName());

// row1 and row2 show local echo only. The fake line returns nothing, so they are empty when
// local_echo is 0.
struct TypedCase {
  const char* name;
  uint8_t emulation;
  uint16_t local_echo;
  uint16_t enter_key;
  std::string keys;  // the loop ends at F5
  std::string sent;
  std::string row1, row2;
};

// With enter_key 1, Enter sends CR and LF and the echo shows both, so b lands on row 2. With 0 it
// is CR alone: "ab", back to column 0, then c over a gives "cb". The string for Del and Ctrl-@ is
// built with length 2 to keep its closing NUL.
const TypedCase kTypedCases[] = {
    {"plain keys", kEmulationAscii, 0, 0, "ab<enter>", "ab\r", "", ""},
    {"enter CR/LF", kEmulationAscii, 0, 1, "a<enter>", "a\r\n", "", ""},
    {"echo CR/LF shows both", kEmulationAscii, 1, 1, "a<enter>b", "a\r\nb", "a", "b"},
    {"echo CR alone", kEmulationAscii, 1, 0, "ab<enter>c", "ab\rc", "cb", ""},
    {"Ctrl-C goes as a byte", kEmulationAscii, 0, 0, "\x03", "\x03", "", ""},
    {"Del and Ctrl-@ in ASCII", kEmulationAscii, 0, 0, "<del><ctrl@>", std::string("\x7f\0", 2), "", ""},
    {"Del and Ctrl-@ in Ctrl", kEmulationCtrl, 0, 0, "<del><ctrl@>", std::string("\x7f\0", 2), "", ""},
    {"Del and Ctrl-@ in VT100", kEmulationVt100, 0, 0, "<del><ctrl@>", std::string("\x7f\0", 2), "", ""},
    {"Del and Ctrl-@ in VT52", kEmulationVt52, 0, 0, "<del><ctrl@>", std::string("\x7f\0", 2), "", ""},
};

class TypedKeyRows : public TerminalLoopTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedKeyRows, TypedKeys) {
  const TypedCase& c = GetParam();
  auto& s = core::active_settings();
  s.emulation = c.emulation;
  s.local_echo = c.local_echo;
  s.enter_key = c.enter_key;
  // No bytes arrive in this test, so F5 can follow directly: keys are taken in order and the
  // earlier ones have been sent by then.
  type(c.keys + "<f5>");
  EXPECT_EQ(terminal_loop(), kF5);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(row(1), c.row1);
  EXPECT_EQ(row(2), c.row2);
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, TypedKeyRows, ::testing::ValuesIn(kTypedCases), test::RowName());

TEST_F(TerminalLoopTest, EchoedBytesUseTheEchoColour) {
  emulation_state().echo_attr = 0x0E;
  emulation_state().received_attr = 0x07;
  core::active_settings().local_echo = 1;
  arrive("r");
  type_later("t<f5>", 1000);
  EXPECT_EQ(terminal_loop(), kF5);
  EXPECT_EQ(row(1), "rt");
  // Column 0 holds the received r and column 1 the echoed t. They are compared with each other,
  // not with exact attribute values.
  EXPECT_NE(vm_.attr_at(1, 0), vm_.attr_at(1, 1));
  // The echo flag must not outlast the echoed key.
  EXPECT_FALSE(emulation_state().echo);
}

// F5 is waiting before the loop starts, so of six bytes only A is taken and drawn, and five are
// left on the line.
TEST_F(TerminalLoopTest, KeyDuringAStreamActsAfterTheByteInHand) {
  arrive("ABCDEF");
  type("<f5>");
  EXPECT_EQ(terminal_loop(), kF5);
  EXPECT_EQ(row(1), "A");
  EXPECT_EQ(line_.arrivals.size(), 5u);  // the rest waits for the next pass
}

TEST_F(TerminalLoopTest, CursorComesFromAndGoesBackToTheWindow) {
  // Window row 4 is screen row 5, since the window's top is screen row 1; columns are the same in
  // both. Two characters from column 10 leave the cursor at column 12.
  window_.cursor_row = 4;
  window_.cursor_col = 10;
  arrive("xy");
  EXPECT_EQ(session("<f5>"), 255);
  EXPECT_EQ(row(5).substr(10), "xy");
  EXPECT_EQ(window_.cursor_row, 4);
  EXPECT_EQ(window_.cursor_col, 12);
  EXPECT_EQ(vm_.cursor_row(), 5);
  EXPECT_EQ(vm_.cursor_col(), 12);
  EXPECT_EQ(status_draws_, 1);  // after F5, not after Scroll Lock
}

TEST_F(TerminalLoopTest, ACursorTheHostHidStaysHiddenOnlyInTheTerminal) {
  core::active_settings().emulation = kEmulationAnsi;
  // ESC [?25l is the host's request to hide the cursor. The x after it shows that text following
  // the sequence is still drawn.
  arrive("\x1b[?25lx");
  // F5 goes to an ANSI host; ALT-C stays the terminal's and ends the loop.
  type_later("<altc>", 10);
  EXPECT_EQ(terminal_loop(), platform::key_code(key_words("<altc>").front()));
  // The menus and boxes show their cursor; the host's choice is kept for the terminal.
  EXPECT_FALSE(vm_.cursor_hidden());
  EXPECT_TRUE(ansi_state().cursor_hidden);
  EXPECT_EQ(row(1), "x");
}

TEST_F(TerminalLoopTest, ScrollLockEndsTheSession) {
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_session(), 255);
  EXPECT_EQ(status_draws_, 0);
}

TEST_F(TerminalLoopTest, AltEToggles) {
  // a is sent unseen, the first ALT-E turns echo on so b is drawn at column 0, and the second
  // turns it off before c. Only the two ALT-E keys leave the loop, hence two status line draws.
  EXPECT_EQ(session("a<alte>b<alte>c"), 255);
  EXPECT_EQ(sent(), "abc");
  EXPECT_EQ(row(1), "b");
  EXPECT_EQ(core::active_settings().local_echo, 0);
  EXPECT_EQ(status_draws_, 2);
}

// check receives the running fixture after the session has ended, so each row can look at whatever
// its key should have changed.
struct HotKeyCase {
  const char* name;
  std::string keys;
  std::function<void(TerminalLoopTest&)> check;
};

const HotKeyCase kHotKeyCases[] = {
    {"ALT-Z sends a break", "<altz>", [](TerminalLoopTest& t) { EXPECT_EQ(t.line_.breaks, 1); }},
    {"ALT-D hangs up", "<altd>",
     [](TerminalLoopTest& t) {
       // This must be an ASSERT, because front() on an empty vector is undefined.
       ASSERT_FALSE(t.line_.dtr_history.empty());
       // The first recorded change of DTR has to be a drop, which is what hangs up the line.
       EXPECT_FALSE(t.line_.dtr_history.front());
     }},
    {"an unknown key does nothing", "<altq><f1>",
     [](TerminalLoopTest& t) {
       EXPECT_TRUE(t.sent().empty());
       // Even keys without a function come out of the loop, and the status line is drawn after
       // each. The row depends on the default emulation not being ANSI, where ALT-Q and F1 are
       // sent to the host.
       EXPECT_EQ(t.status_draws_, 2);
     }},
};

class LineActionKeys : public TerminalLoopTest, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(LineActionKeys, LineActions) {
  const HotKeyCase& c = GetParam();
  EXPECT_EQ(session(c.keys), 255);
  c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, LineActionKeys, ::testing::ValuesIn(kHotKeyCases), test::RowName());

// slot counts from 0, so ALT-1 is slot 0 and ALT-0 is slot 9. In entry, ^ and a letter or bracket
// stand for a control character, in either case. Here cursor_row counts from the window's top,
// unlike in ReceiveCase.
struct AltKeyCase {
  const char* name;
  std::string key;
  size_t slot;
  const char* entry;
  uint16_t enter_key, local_echo;
  std::string sent;
  std::string row1, row2;
  int cursor_row, cursor_col;  // of the terminal window
};

// What is sent and what is echoed differ. "ab^Mc" with enter_key 1 goes out as "ab\r\nc", but the
// echo sees only the CR, so c overwrites a, giving "cb" with the cursor at column 1. An explicit
// ^J does move the echo down: "ab^J^Mc" leaves c on the second row. "^[[2Jx" is drawn as five
// glyphs, leaving the cursor at column 5.
const AltKeyCase kAltKeyCases[] = {
    {"ALT-1 with CR/LF", "<alt1>", 0, "hi^M", 1, 0, "hi\r\n", "", "", 0, 0},
    {"ALT-1 with CR", "<alt1>", 0, "hi^m", 0, 0, "hi\r", "", "", 0, 0},
    {"ALT-0 is slot 9", "<alt0>", 9, "bye", 0, 0, "bye", "", "", 0, 0},
    // The echo adds no LF: the CR only returns to column 0.
    {"echo without an added LF", "<alt1>", 0, "ab^Mc", 1, 1, "ab\r\nc", "cb", "", 0, 1},
    {"echo of a line feed", "<alt1>", 0, "ab^J^Mc", 1, 1, "ab\n\r\nc", "ab", "c", 1, 1},
    // No emulation on the echo: an escape sequence is shown, not acted on.
    {"echo bypasses the emulation", "<alt1>", 0, "^[[2Jx", 0, 1, "\x1b[2Jx", "\x1b[2Jx", "", 0, 5},
    {"an empty slot sends nothing", "<alt1>", 0, "", 1, 1, "", "", "", 0, 0},
};

class AlternateKeyRows : public TerminalLoopTest, public ::testing::WithParamInterface<AltKeyCase> {};

TEST_P(AlternateKeyRows, AlternateKeys) {
  const AltKeyCase& c = GetParam();
  // VT100 gives the bypass row its meaning: this emulation would act on ESC [2J and clear the
  // screen if the echo went through it.
  core::active_settings().emulation = kEmulationVt100;
  core::active_settings().enter_key = c.enter_key;
  core::active_settings().local_echo = c.local_echo;
  std::strcpy(core::config().alt_keys[c.slot], c.entry);
  EXPECT_EQ(session(c.key), 255);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(row(1), c.row1);
  EXPECT_EQ(row(2), c.row2);
  EXPECT_EQ(window_.cursor_row, c.cursor_row);
  EXPECT_EQ(window_.cursor_col, c.cursor_col);
  EXPECT_STREQ(core::config().alt_keys[c.slot], c.entry);  // stored exactly as typed
  // text_mode is shared state of the line and must be off again after the key's text has been
  // sent.
  EXPECT_FALSE(serial::line_state().text_mode);
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, AlternateKeyRows, ::testing::ValuesIn(kAltKeyCases), test::RowName());

TEST_F(TerminalLoopTest, AltROffersTheLastCommandAgain) {
  std::vector<std::string> ran;
  core::hooks().run_command_line = [&] {
    // The line is copied before set_command() overwrites the same buffer.
    ran.emplace_back(core::command_line);
    core::set_command("CHANGED BY THE COMMAND");
    return core::kStatusDone;
  };
  core::set_command("DIAL 555");
  // The first ALT-R offers DIAL 555. The hook then changes the buffer, yet the second ALT-R offers
  // DIAL 555 again, and typing 1 makes it DIAL 5551. The third puts that line back in the buffer
  // and ESC leaves without running it, so ran has two entries.
  EXPECT_EQ(session("<altr><enter><altr>1<enter><altr><esc>"), 255);
  EXPECT_EQ(ran, (std::vector<std::string>{"DIAL 555", "DIAL 5551"}));
  EXPECT_STREQ(core::command_line, "DIAL 5551");
  EXPECT_STREQ(terminal_state().last_command, "DIAL 5551");
}

TEST_F(TerminalLoopTest, AltCStartsFromAnEmptyLine) {
  std::vector<std::string> ran;
  core::hooks().run_command_line = [&] {
    ran.emplace_back(core::command_line);
    return core::kStatusDone;
  };
  core::set_command("OLD");
  // OLD never appears in front of FILES, because ALT-C empties the buffer first. The X given up
  // with ESC is neither run nor remembered as the last command.
  EXPECT_EQ(session("<altc>FILES<enter><altc>X<esc>"), 255);
  EXPECT_EQ(ran, (std::vector<std::string>{"FILES"}));
  // ESC leaves the buffer as ALT-C emptied it.
  EXPECT_STREQ(core::command_line, "");
  EXPECT_STREQ(terminal_state().last_command, "FILES");
}

TEST_F(TerminalLoopTest, CommandPromptShowsTheLineOnTheMessageLine) {
  core::set_command("SETD");
  std::string shown;
  // ALT-X calls this hook while the prompt is waiting for a key, which makes it a way to read the
  // screen with the prompt still up. The prompt then goes on until ESC.
  core::hooks().exit_program = [&] { shown = vm_.row_text(24); };
  EXPECT_EQ(session("<altr><altx><esc>"), 255);
  EXPECT_EQ(shown.substr(0, 15), " Command: SETD ");
  EXPECT_EQ(row(24), "");  // the message line is taken down again
}

// The test installs no run_command_line hook. The edited line must still stay in the buffer and
// become the one ALT-R offers.
TEST_F(TerminalLoopTest, EditedLineWithoutADispatcherIsKept) {
  EXPECT_EQ(session("<altc>HELP<enter>"), 255);
  EXPECT_STREQ(core::command_line, "HELP");
  EXPECT_STREQ(terminal_state().last_command, "HELP");
}

TEST_F(TerminalLoopTest, HelpBoxUntilAnyKey) {
  std::vector<std::string> shown;
  // ALT-X serves as a probe here too: it records the screen while the help box is up and does not
  // count as the key that closes it.
  core::hooks().exit_program = [&] {
    for (int r = 10; r <= 20; ++r) shown.push_back(vm_.row_text(r));
  };
  EXPECT_EQ(session("<alth><altx>x"), 255);
  // Eleven rows mean that the probe ran exactly once, and they make the indexes below valid.
  // shown[i] is screen row 10 + i, so the title is on row 11.
  ASSERT_EQ(shown.size(), 11u);
  EXPECT_NE(shown[1].find("TERMINAL HELP"), std::string::npos);
  EXPECT_NE(shown[2].find("ALT-C - Command Line    ALT-P - Toggle Print"), std::string::npos);
  EXPECT_NE(shown[8].find("SCROLL LOCK (F12) - Windows"), std::string::npos);
  EXPECT_NE(shown[9].find("CTL-HOME - Clear Screen"), std::string::npos);
  EXPECT_TRUE(sent().empty());  // the key that closed the box went nowhere else
  // Row 12 held the first line of help, so a blank row shows that the box was removed.
  EXPECT_EQ(row(12), "");
}

TEST_F(TerminalLoopTest, LongPasteGoesToTheLineWholeAndInOrder) {
  // Through the terminal's key decoder, as a paste arrives; F5 after it ends the loop.
  int fds[2];
  // The pipe stands in for the input of a real terminal: the decoder reads fds[0] and the test
  // writes to fds[1].
  ASSERT_EQ(pipe(fds), 0);
  platform::TerminalKeyboard terminal_keys(gate_, fds[0], "xterm", 50);
  platform::pc().keyboard = &terminal_keys;
  std::string pasted;
  while (pasted.size() < 5000) pasted += "export TERM=vt100; stty size; top\r";
  // The 34-byte line is repeated 148 times, 5032 bytes in all. ESC [15~ is F5 as an xterm sends
  // it, and the decoder must turn it back into that key instead of passing it on as text.
  const std::string bytes = pasted + "\x1b[15~";
  // Everything is written before anything reads, so the bytes have to fit in the pipe's buffer; a
  // far longer paste would block here.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(terminal_loop(), kF5);
  EXPECT_EQ(sent(), pasted);
  // The scripted keyboard must be put back before terminal_keys goes out of scope, or the PC would
  // keep a pointer to a destroyed object.
  platform::pc().keyboard = &keyboard_;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(TerminalLoopTest, ReceivedBelsRingAtOnceWithoutHoldingTheStream) {
  core::active_settings().bell = 1;
  std::string stream;
  // The 2000 dots fill 25 rows of 80 columns, more than the terminal has, so the screen scrolls
  // and "end" finishes on row 24.
  for (int i = 0; i < 2000; ++i) stream += "\a.";
  arrive(stream + "end");
  // If each bell were waited for, virtual time would pass 50 ms in mid-stream and F5 would end the
  // loop before "end" was drawn.
  type_later("<f5>", 50);  // a key typed while the stream is shown
  EXPECT_EQ(terminal_loop(), kF5);
  EXPECT_EQ(row(24).substr(row(24).size() - 3), "end");  // all of it shown before the key came
  EXPECT_EQ(speaker_.bells(), 1u);                       // bells merged, none waited for
}

TEST_F(TerminalLoopTest, ClearTerminal) {
  arrive("hello\r\nworld");
  // Scroll Lock comes a second later, after both lines have been drawn.
  keyboard_.push_at(clock_.monotonic_ns() + 1'000'000'000, platform::KeyEvent{platform::KeyEvent::Kind::ScrollLock, 0});
  EXPECT_EQ(terminal_session(), 255);
  // Proves that there is something on the screen to clear; otherwise the blank rows below would
  // mean nothing.
  ASSERT_EQ(row(2), "world");
  EXPECT_EQ(session("<^home>"), 255);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(window_.cursor_row, 0);
  EXPECT_EQ(window_.cursor_col, 0);
  EXPECT_EQ(vm_.cursor_row(), 1);
  EXPECT_EQ(vm_.cursor_col(), 0);

  // Calling clear_terminal() directly must bring the cursor home as well, without a key or a
  // session.
  window_.cursor_row = 3;
  EXPECT_EQ(clear_terminal(), 2);
  EXPECT_EQ(window_.cursor_row, 0);
}

// What one run of the stream left: the screen's glyphs and colours, the capture ring, the printer
// and the line.
struct StreamSeen {
  std::vector<uint8_t> cells, ring, printed, sent;
};

// One run in a world of its own, so that runs compared with each other start alike.
class StreamRun : public TerminalLoopTest {
 public:
  // The test runner does not manage this object, so the constructor and destructor do the setup
  // and teardown. As a temporary it lives for one statement, so one run's world is gone before the
  // next begins.
  StreamRun() { SetUp(); }
  ~StreamRun() override { TearDown(); }

  // `stream` arriving in pieces of `piece` bytes, one piece a tick, captured into `capture`.
  StreamSeen seen(const std::string& stream, size_t piece, const std::string& capture, uint8_t emulation,
                  bool printer) {
    auto& s = core::active_settings();
    s.emulation = emulation;
    s.display_cr = 1;
    s.printer = printer ? 1 : 0;
    EXPECT_EQ(open_capture(capture.c_str(), "D"), -1);
    // Each piece comes as a run of its own; the loop ends once all have come.
    uint64_t tick = 0;
    // substr() shortens the last piece to what is left. Afterwards tick equals the number of
    // pieces.
    for (size_t at = 0; at < stream.size(); at += piece, ++tick) {
      const std::string part = stream.substr(at, piece);
      line_.arrive(std::vector<uint8_t>(part.begin(), part.end()), tick);
    }
    // A clock tick is about 55 ms, and Scroll Lock comes 20 ticks after the pieces end. Three
    // pieces use ticks 0 to 2, so it is due at 23 × 55 = 1265 ms.
    keyboard_.push_at(clock_.monotonic_ns() + (tick + 20) * 55'000'000,
                      platform::KeyEvent{platform::KeyEvent::Kind::ScrollLock, 0});
    EXPECT_EQ(terminal_loop(), screen::kKeyScrollLock);
    StreamSeen seen;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        // Glyph and colour alternate, giving 25 × 80 × 2 = 4000 bytes, so a difference in either
        // one shows up in the comparison.
        seen.cells.push_back(vm_.char_at(r, c));
        seen.cells.push_back(vm_.attr_at(r, c));
      }
    }
    const CaptureState& cs = capture_state();
    // The first write bytes are the whole capture only while the ring has not gone round, which
    // the caller ensures by keeping the stream shorter than kRingSize. They are copied before
    // reset_capture() below.
    seen.ring.assign(cs.ring.get(), cs.ring.get() + cs.write);
    seen.printed = line_.printed;
    seen.sent = line_.sent;
    reset_capture();
    return seen;
  }

 private:
  // GoogleTest declares TestBody() pure virtual, so an empty one is needed to create a StreamRun
  // directly.
  void TestBody() override {}
};

// The loop takes what has arrived in runs; however the stream is cut, what is drawn (glyph and
// colour), captured, printed and answered is the same as with one byte at a time.
TEST_F(TerminalLoopTest, AStreamCutIntoAnyRunsDrawsCapturesPrintsAndAnswersTheSame) {
  std::string stream;
  for (int i = 0; i < 40; ++i) {
    // Mixes text with colour changes, cursor moves, erasing and ESC [6n, which asks for the cursor
    // position and so produces an answer. Small pieces cut through the middle of these sequences,
    // which must then continue correctly in the next run.
    stream += "\x1b[1;7mline " + std::to_string(i) + "\x1b[m plain\r\n\x1b[6n\x1b[5;10Hat\x1b[K\x1b[2A";
    // Every seventh round asks for the terminal's identity and scrolls inside a region of rows 3
    // to 20. The others use DEL, BEL, tab, a move right and an erase to the end of the screen.
    stream += i % 7 == 0 ? "\x1b[c\x1bZ\x1b[3;20r\x1bM\x1b[r" : "\x7f\x07\tcol\x1b[30C\x1b[0J";
    // From 100 to 139 letters starting on the bottom row exceed 80 columns, which forces a wrap
    // and a scroll.
    stream += "\x1b[24;1H" + std::string(100 + i, 'a' + i % 26) + "\r\n";
  }
  ASSERT_LT(stream.size(), kRingSize);
  const quorin::test::TempFolder folder("quorin-runs");
  const std::string capture = (folder / "runs.cap").string();
  // ANSI without the printer draws its text straight into the rows; with it, byte by byte.
  const struct {
    uint8_t emulation;
    bool printer;
  } kinds[] = {{kEmulationVt100, true}, {kEmulationAnsi, false}, {kEmulationAnsi, true}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(std::to_string(kind.emulation) + (kind.printer ? " printing" : ""));
    const StreamSeen one_at_a_time = StreamRun().seen(stream, 1, capture, kind.emulation, kind.printer);
    // Guards against a hollow pass: two runs that both captured or answered nothing would compare
    // equal.
    EXPECT_FALSE(one_at_a_time.sent.empty());
    EXPECT_FALSE(one_at_a_time.ring.empty());
    EXPECT_EQ(one_at_a_time.printed.empty(), !kind.printer);
    // The sizes include 2 and 3, which split short sequences, and values just below, at and above
    // 1024.
    for (const size_t piece : {2u, 3u, 7u, 64u, 1023u, 1024u, 1025u, 5000u}) {
      SCOPED_TRACE(piece);
      const StreamSeen seen = StreamRun().seen(stream, piece, capture, kind.emulation, kind.printer);
      EXPECT_EQ(seen.cells, one_at_a_time.cells);
      EXPECT_EQ(seen.ring, one_at_a_time.ring);
      EXPECT_EQ(seen.printed, one_at_a_time.printed);
      EXPECT_EQ(seen.sent, one_at_a_time.sent);
    }
  }
}

// What a VT220/xterm-style host expects from each key in the ANSI emulation.
struct AnsiKeyRow {
  // word has the scan code in its high byte and the character in its low byte; modes holds the
  // application mode bits a host can switch on.
  const char* name;
  uint16_t word;
  uint8_t modes;
  std::string sent;
};

// 0x4700 is Home, while 0x4737 has the same scan code with the character '7' and is the keypad
// digit, sent as ESC O w in application mode. Modifiers add a parameter, 2 for Shift, 3 for Alt
// and 5 for Ctrl, so Ctrl-F5 is ESC [15;5~. "\x1b" "b" and "\x1b" "f" are split because b and f
// are hex digits and would be absorbed into the escape.
std::vector<AnsiKeyRow> ansi_keys_rows() {
  constexpr uint8_t kCursorApp = kCursorKeysApplication;
  constexpr uint8_t kKeypadApp = kKeypadApplication;
  return {
      {"up", 0x4800, 0, "\x1b[A"},           {"down", 0x5000, 0, "\x1b[B"},
      {"right", 0x4D00, 0, "\x1b[C"},        {"left", 0x4B00, 0, "\x1b[D"},
      {"up, application", 0x4800, kCursorApp, "\x1bOA"},
      {"left, application", 0x4B00, kCursorApp, "\x1bOD"},
      {"home", 0x4700, 0, "\x1b[H"},         {"end", 0x4F00, 0, "\x1b[F"},
      {"home, application", 0x4700, kCursorApp, "\x1bOH"},
      {"end, application", 0x4F00, kCursorApp, "\x1bOF"},
      {"ins", 0x5200, 0, "\x1b[2~"},         {"del", 0x5300, 0, "\x1b[3~"},
      {"pgup", 0x4900, 0, "\x1b[5~"},        {"pgdn", 0x5100, 0, "\x1b[6~"},
      {"F1", 0x3B00, 0, "\x1bOP"},           {"F4", 0x3E00, 0, "\x1bOS"},
      {"F5", 0x3F00, 0, "\x1b[15~"},         {"F6", 0x4000, 0, "\x1b[17~"},
      {"F10", 0x4400, 0, "\x1b[21~"},        {"F11", 0x8500, 0, "\x1b[23~"},
      {"shift-F1", 0x5400, 0, "\x1b[1;2P"},  {"ctrl-F5", 0x6200, 0, "\x1b[15;5~"},
      {"alt-F11", 0x8B00, 0, "\x1b[23;3~"},  {"shift-tab", 0x0F00, 0, "\x1b[Z"},
      {"ctrl-left", 0x7300, 0, "\x1b[1;5D"}, {"ctrl-right", 0x7400, 0, "\x1b[1;5C"},
      {"alt-b", 0x3000, 0, "\x1b" "b"},      {"alt-f", 0x2100, 0, "\x1b" "f"},
      {"alt-q", 0x1000, 0, "\x1b" "q"},      {"alt-m", 0x3200, 0, "\x1b" "m"},
      {"alt-minus", 0x8200, 0, "\x1b-"},    {"alt-equals", 0x8300, 0, "\x1b="},
      {"keypad 7, numeric", 0x4737, 0, "7"}, {"keypad 7, application", 0x4737, kKeypadApp, "\x1bOw"},
      {"keypad minus, application", 0x4A2D, kKeypadApp, "\x1bOm"},
      {"plain letter", 0x1E61, 0, "a"},      {"enter", 0x1C0D, 0, "\r"},
  };
}

class AnsiKeys : public TerminalLoopTest, public ::testing::WithParamInterface<AnsiKeyRow> {};

TEST_P(AnsiKeys, AnsiKeysSendXtermSequences) {
  const AnsiKeyRow& c = GetParam();
  core::active_settings().emulation = kEmulationAnsi;
  // Sets the modes directly, as if the host had already switched them.
  emulation_state().keypad_modes = c.modes;
  keyboard_.push(c.word);
  // F5 cannot end the loop here, since this emulation sends it to the host; Scroll Lock still can.
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_loop(), screen::kKeyScrollLock);
  EXPECT_EQ(sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, AnsiKeys, ::testing::ValuesIn(ansi_keys_rows()), test::RowName());

// The terminal's own ALT keys stay its commands in the ANSI emulation; only the others go out.
TEST_F(TerminalLoopTest, AnsiHotKeysStayCommands) {
  core::active_settings().emulation = kEmulationAnsi;
  for (const char* hot : {"<altc>", "<altr>", "<altd>", "<alte>", "<altp>", "<alts>", "<alth>", "<altz>", "<altl>",
                          "<alt1>", "<alt0>", "<^home>"}) {
    SCOPED_TRACE(hot);
    line_.sent.clear();
    type(hot);
    // terminal_loop() only returns the key's code and leaves the action to its caller, so no
    // prompt opens and nothing hangs up while the list is tried.
    EXPECT_EQ(terminal_loop(), platform::key_code(key_words(hot).front()));
    EXPECT_EQ(sent(), "");
  }
}

// The code sent is chosen in order: call if it has a value, then a recognised setting, then the
// emulation's default.
struct BackspaceSettingRow {
  const char* name;
  uint8_t emulation;
  const char* setting;  // QUORIN.INI's terminal.backspace, or none
  std::optional<BackspaceCode> call;
  char sent;
};

// The setting is accepted in upper or lower case. An unknown word such as "rubout" counts as no
// setting, so ANSI falls back to its 0x7F.
const BackspaceSettingRow kBackspaceSettingRows[] = {
    {"ANSI's own", kEmulationAnsi, nullptr, std::nullopt, '\x7f'},
    {"VT100's own", kEmulationVt100, nullptr, std::nullopt, '\x08'},
    {"ASCII's own", kEmulationAscii, nullptr, std::nullopt, '\x08'},
    {"VT52's own", kEmulationVt52, nullptr, std::nullopt, '\x08'},
    {"DEL set in ASCII", kEmulationAscii, "DEL", std::nullopt, '\x7f'},
    {"bs set in ANSI", kEmulationAnsi, "bs", std::nullopt, '\x08'},
    {"rubout is not a choice", kEmulationAnsi, "rubout", std::nullopt, '\x7f'},  // the emulation's default
    {"the call's Del over the setting", kEmulationAnsi, "bs", BackspaceCode::Del, '\x7f'},
    {"the call's BS over the setting", kEmulationVt100, "del", BackspaceCode::Bs, '\x08'},
};

class BackspaceSettings : public TerminalLoopTest, public ::testing::WithParamInterface<BackspaceSettingRow> {};

TEST_P(BackspaceSettings, BackspaceSendsWhatTheSettingSays) {
  const BackspaceSettingRow& c = GetParam();
  core::active_settings().emulation = c.emulation;
  // A null setting is left unset, which is what lets the first four rows test the defaults.
  if (c.setting) core::set_own_setting(kBackspaceSetting, c.setting);
  key_send_state().call_backspace = c.call;
  // Ctrl-H is the control character whatever Backspace sends.
  type("<bs><^H>");
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_loop(), screen::kKeyScrollLock);
  // The braces build a string of two characters: Backspace's code, then the 0x08 of Ctrl-H.
  EXPECT_EQ(sent(), std::string({c.sent, '\x08'}));
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, BackspaceSettings, ::testing::ValuesIn(kBackspaceSettingRows), test::RowName());

TEST_F(TerminalLoopTest, BackspaceAsDelEchoesAsAnErase) {
  core::active_settings().emulation = kEmulationVt100;
  core::active_settings().local_echo = 1;
  core::set_own_setting(kBackspaceSetting, "del");
  // The echo of 0x7F moves the cursor from column 2 back to 1, so c replaces b and the row reads
  // "ac".
  type("ab<bs>c");
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_loop(), screen::kKeyScrollLock);
  EXPECT_EQ(sent(), "ab\x7f" "c");
  EXPECT_EQ(row(1), "ac");
}

// A CP437 character typed goes to a UTF-8 host as its UTF-8 bytes, and as the byte otherwise.
struct TypedCharsetRow {
  const char* name;
  uint8_t emulation;
  const char* charset;
  std::string sent;
};

// In UTF-8, 0x82 (é) becomes C3 A9 and 0xC4 (─) becomes E2 94 80, while x stays one byte. VT100
// sends the CP437 bytes even with the setting at utf-8.
const TypedCharsetRow kTypedCharsetRows[] = {
    {"ANSI in utf-8", kEmulationAnsi, "utf-8", "\xc3\xa9\xe2\x94\x80x"},
    {"ANSI in cp437", kEmulationAnsi, "cp437", "\x82\xc4x"},
    {"VT100 keeps cp437", kEmulationVt100, "utf-8", "\x82\xc4x"},
};

class TypedCharsets : public TerminalLoopTest, public ::testing::WithParamInterface<TypedCharsetRow> {};

TEST_P(TypedCharsets, TypedCharactersGoInTheHostsCharacterSet) {
  const TypedCharsetRow& c = GetParam();
  core::active_settings().emulation = c.emulation;
  core::set_own_setting(kCharsetSetting, c.charset);
  // These words have a zero high byte: a character without a scan code.
  keyboard_.push(0x0082);  // é
  keyboard_.push(0x00C4);  // ─
  type("x");
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_loop(), screen::kKeyScrollLock);
  EXPECT_EQ(sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(TerminalLoopTest, TypedCharsets, ::testing::ValuesIn(kTypedCharsetRows), test::RowName());

}  // namespace
}  // namespace quorin::terminal
