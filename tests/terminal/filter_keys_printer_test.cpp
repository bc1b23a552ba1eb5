/*
 * Drives the printer echo, the filter editor, the receive filter and the ALT key editor through
 * the fixture, with scripted keys and received bytes as input. The tests then look at the screen
 * rows, the messages asked, the stored settings and the bytes sent, printed or captured. Settings
 * and driver live in shared program state, so a test sets them before it calls the code under
 * test. Keys go into the script first as well, because the editor or session call is what reads
 * them. Sessions are ended by Scroll Lock, for which terminal_session() returns 255.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "support/param_names.h"
#include "terminal/alt_keys_editor.h"
#include "terminal/filter_editor.h"
#include "terminal/printer.h"
#include "terminal/terminal_fixture.h"

namespace quorin::terminal {
namespace {

constexpr const char* kSaveQuestion = "\nSave changes to disk ? ";

// A line whose printer is missing (never ready) or faulty (every byte fails).
class NoPrinter : public test::FakeDriver {
 public:
  // Zero means failure in both overrides. The refused byte is still noted in printed, so an
  // attempt to print leaves a trace.
  uint8_t printer_ready() override { return 0; }
  uint8_t printer_byte(uint8_t b) override {
    printed.push_back(b);
    return 0;
  }
};

class FilterKeysPrinterTest : public TerminalFixture {
 public:
  void SetUp() override {
    TerminalFixture::SetUp();
    snapshots_.clear();
    // ALT-X, caught inside the key reader, takes a picture of the screen.
    core::hooks().exit_program = [this] {
      // Rows are stored from 0 up, so snapshots_[n][r] is screen row r at the n-th ALT-X.
      std::vector<std::string> rows;
      for (int r = 0; r < 25; ++r) rows.push_back(row(r));
      snapshots_.push_back(rows);
    };
  }
  std::vector<std::vector<std::string>> snapshots_;
  // A member, so that the driver pointer the tests put in program state stays valid for the whole
  // test body.
  NoPrinter no_printer_;
};

// Inputs first, then what printer_check() must leave behind. A printer that is on but not ready is
// switched off (1 becomes 0) with a message and status 8. While the host runs the status is 8 too,
// but the setting stays 1, nothing is said and the status line is not drawn.
struct PrinterCheckRow {
  const char* name;
  uint16_t printer;
  bool ready, host_running;
  int status;
  uint16_t printer_after;
  std::vector<std::string> messages;
  int status_draws;
};
using test::PrintTo;

const PrinterCheckRow kPrinterCheckRows[] = {
    {"off, no printer", 0, false, false, 2, 0, {}, 1},
    {"on, ready", 1, true, false, 2, 1, {}, 1},
    {"on, not ready", 1, false, false, 8, 0, {"\nPrinter Not Ready"}, 1},
    {"while the host runs", 1, false, true, 8, 1, {}, 0},
};

class PrinterChecks : public FilterKeysPrinterTest, public ::testing::WithParamInterface<PrinterCheckRow> {};

TEST_P(PrinterChecks, PrinterCheck) {
  const PrinterCheckRow& c = GetParam();
  if (!c.ready) core::program_state().driver = &no_printer_;
  core::program_state().host_running = c.host_running;
  core::active_settings().printer = c.printer;
  EXPECT_EQ(printer_check(), c.status);
  EXPECT_EQ(core::active_settings().printer, c.printer_after);
  EXPECT_EQ(asked_, c.messages);
  EXPECT_EQ(status_draws_, c.status_draws);
}

INSTANTIATE_TEST_SUITE_P(FilterKeysPrinterTest, PrinterChecks, ::testing::ValuesIn(kPrinterCheckRows), test::RowName());

struct AltPRow {
  const char* name;
  bool printer_ready;
  std::vector<std::string> messages;
  uint16_t printer_after;
};

const AltPRow kAltPRows[] = {
    {"no printer", false, {"\nPrinter Not Ready"}, 0},
    {"a ready printer", true, {}, 1},
};

class AltPPrinters : public FilterKeysPrinterTest, public ::testing::WithParamInterface<AltPRow> {};

TEST_P(AltPPrinters, AltPWithoutAPrinter) {
  const AltPRow& c = GetParam();
  if (!c.printer_ready) core::program_state().driver = &no_printer_;
  // Both keys are waiting before the session starts. ALT-P is still acted on before Scroll Lock
  // ends the session, as the ready row shows by ending with printer at 1.
  type("<altp>");
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_session(), 255);
  EXPECT_EQ(asked_, c.messages);
  EXPECT_EQ(core::active_settings().printer, c.printer_after);
}

INSTANTIATE_TEST_SUITE_P(FilterKeysPrinterTest, AltPPrinters, ::testing::ValuesIn(kAltPRows), test::RowName());

// Under the control-showing emulation the CR is drawn as a glyph and reaches the printer as M, so
// "a" and CR print as "aM". Under VT100 the cursor sequence, BEL and NUL print nothing, which
// leaves "b" and the line feed.
TEST_F(FilterKeysPrinterTest, ThePrinterGetsWhatIsDrawn) {
  core::active_settings().printer = 1;
  core::active_settings().emulation = kEmulationCtrl;
  feed("a\r");
  core::active_settings().emulation = kEmulationVt100;
  // The explicit length is needed because the text holds a NUL, where a plain C string would stop.
  // Nine counts the eight bytes written out plus the literal's own terminator, so a second NUL is
  // fed after the line feed.
  feed(std::string("\x1b[2Cb\x07\0\n", 9));
  EXPECT_EQ(std::string(line_.printed.begin(), line_.printed.end()), "aMb\n");
}

// Two bytes give two messages, and the setting stays 1, unlike printer_check(), which turns an
// unready printer off. The text is still drawn, with the cursor at column 2 after "ab".
TEST_F(FilterKeysPrinterTest, APrinterFaultIsShownForEveryByteAndLeavesTheEchoOn) {
  core::program_state().driver = &no_printer_;
  core::active_settings().printer = 1;
  feed("ab");
  EXPECT_EQ(asked_, (std::vector<std::string>{"\nPrinter fault!\n", "\nPrinter fault!\n"}));
  EXPECT_EQ(core::active_settings().printer, 1);
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(vm_.cursor_col(), 2);
}

struct FilterEditRow {
  const char* name;
  std::string before;
  std::string keys;
  std::string after;
  std::vector<std::string> messages;
};
// Built by a function because one row needs a computed string. In the second row the field opens
// as ^L^G; backspace takes the G, X completes ^X, and the stored bytes become 0x0C 0x18.
std::vector<FilterEditRow> filter_edits_rows() {
  // 45 control characters: 90 in caret notation, more than the field holds.
  std::string many_controls;
  // Values run from 1 to 31 and begin again at 1 when i is 31. A zero must not occur, since the
  // string is copied with strcpy and would end there.
  for (int i = 0; i < 45; ++i) many_controls.push_back(static_cast<char>(1 + i % 31));
  return {
      {"typed in caret notation", "", "^L^G<enter>", "\x0c\x07", {kSaveQuestion}},
      {"offered in caret notation", "\x0c\x07", "<bs>X<enter>", "\x0c\x18", {kSaveQuestion}},
      {"small letters count", "", "^j<enter>", "\n", {kSaveQuestion}},
      {"ESC leaves it", "\x0c\x07", "<bs><bs><esc>", "\x0c\x07", {}},
      {"ESC leaves a long filter whole", many_controls, "<esc>", many_controls, {}},
  };
}

class FilterEdits : public FilterKeysPrinterTest, public ::testing::WithParamInterface<FilterEditRow> {};

TEST_P(FilterEdits, FilterEditor) {
  const FilterEditRow& c = GetParam();
  std::strcpy(core::config().filter_string, c.before.c_str());
  type(c.keys);
  // The result is 2 for ENTER and ESC alike, so only the stored filter and the save question tell
  // the two apart.
  EXPECT_EQ(edit_filter(), 2);
  EXPECT_EQ(std::string(core::config().filter_string), c.after);
  EXPECT_EQ(asked_, c.messages);
  // No key may be left over; a remainder would mean the editor closed before the script was done.
  EXPECT_EQ(keyboard_.scripted(), 0u);
  EXPECT_EQ(row(21), "");  // the box is taken down again
}

INSTANTIATE_TEST_SUITE_P(FilterKeysPrinterTest, FilterEdits, ::testing::ValuesIn(filter_edits_rows()), test::RowName());

TEST_F(FilterKeysPrinterTest, FilterEditorShowsItsBox) {
  std::strcpy(core::config().filter_string, "\x0c\x07");
  // ALT-X takes the picture while the box is still up, then ESC closes it.
  type("<altx><esc>");
  edit_filter();
  ASSERT_EQ(snapshots_.size(), 1u);
  EXPECT_NE(snapshots_[0][21].find("Enter Filter String:"), std::string::npos);
  EXPECT_NE(snapshots_[0][22].find("^L^G"), std::string::npos);
}

class FilterOnOff : public FilterKeysPrinterTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(FilterOnOff, TheFilterDropsReceivedBytesOnlyWhenOn) {
  const uint16_t on = GetParam();
  core::active_settings().emulation = kEmulationVt100;  // FF is a glyph there
  std::strcpy(core::config().filter_string, "\x0c\x07");
  core::active_settings().in_filter = on;
  ASSERT_EQ(open_capture("CAP.TXT", "D"), -1);
  // The literal is split because a hex escape takes every hex digit after it: unsplit, \x0c
  // followed by b would be read as one number. With the filter on, FF and BEL vanish from screen
  // and capture and no bell sounds. With it off, FF is drawn and captured, while BEL rings once
  // and appears in neither.
  arrive("a\x0c" "b\x07" "c");
  scroll_lock_later(1000);
  EXPECT_EQ(terminal_session(), 255);
  EXPECT_EQ(row(1), on ? "abc" : "a\x0c" "bc");
  EXPECT_EQ(speaker_.bells(), on ? 0u : 1u);
  EXPECT_EQ(close_capture(), 2);
  EXPECT_EQ(file("CAP.TXT"), on ? "abc" : "a\x0c" "bc");
}

INSTANTIATE_TEST_SUITE_P(FilterKeysPrinterTest, FilterOnOff, ::testing::Values(1, 0),
                         [](const auto& row) { return std::string(row.param ? "on" : "off"); });

// slot is the index into alt_keys, where 0 holds ALT-1 and 9 holds ALT-0.
struct AltKeyEditRow {
  const char* name;
  std::string keys;
  size_t slot;
  std::string text;
  std::vector<std::string> messages;
};

// In the list, a space opens the text box for the chosen key; the first ENTER closes the box and
// the second finishes the list. New text is added to the old, so "old" and "hi" give "oldhi". ESC
// in the list skips the save question but keeps edits already accepted, whereas ESC in the box
// drops what was typed there.
const AltKeyEditRow kAltKeyEditRows[] = {
    {"Up from the first goes to ALT-0", "<up> ATDT555^M<enter><enter>", 9, "ATDT555^M", {kSaveQuestion}},
    {"Down after the last goes to ALT-1", "<end><down> hi<enter><enter>", 0, "oldhi", {kSaveQuestion}},
    {"Home and other keys", "<down><down>q<home><down> two<enter><enter>", 1, "two", {kSaveQuestion}},
    {"ESC keeps the change without asking", " <bs>x<enter><esc>", 0, "olx", {}},
    {"ESC in the box leaves the text", " x<esc><enter>", 0, "old", {kSaveQuestion}},
};

class AltKeyEdits : public FilterKeysPrinterTest, public ::testing::WithParamInterface<AltKeyEditRow> {};

TEST_P(AltKeyEdits, AltKeysEditor) {
  const AltKeyEditRow& c = GetParam();
  std::strcpy(core::config().alt_keys[0], "old");
  type(c.keys);
  edit_alt_keys();
  EXPECT_EQ(std::string(core::config().alt_keys[c.slot]), c.text);
  EXPECT_EQ(asked_, c.messages);
  EXPECT_EQ(keyboard_.scripted(), 0u);
  EXPECT_EQ(row(5), "");  // the list is taken down again
}

INSTANTIATE_TEST_SUITE_P(FilterKeysPrinterTest, AltKeyEdits, ::testing::ValuesIn(kAltKeyEditRows), test::RowName());

TEST_F(FilterKeysPrinterTest, AltKeysEditorScreens) {
  std::strcpy(core::config().alt_keys[0], "ATZ^M");
  // Three pictures: the list with ALT-0 chosen, the open box, and the list after the new text was
  // accepted. List rows run from 5 for Alt-1 to 14 for Alt-0.
  type("<up><altx> <altx>ATDT555^M<enter><altx><esc>");
  edit_alt_keys();
  ASSERT_EQ(snapshots_.size(), 3u);
  const auto& list = snapshots_[0];
  EXPECT_NE(list[2].find("Use SPACE to change, ENTER to save/finish."), std::string::npos);
  EXPECT_NE(list[3].find("ALT KEY          Key String"), std::string::npos);
  EXPECT_EQ(list[5].substr(10, 22), "  Alt-1          ATZ^M");
  EXPECT_EQ(list[13].substr(10, 7), "  Alt-9");
  EXPECT_EQ(list[14].substr(10, 7), "  Alt-0");
  EXPECT_NE(snapshots_[1][17].find("Alternate Key # 0:"), std::string::npos);
  EXPECT_EQ(snapshots_[2][14].substr(10, 26), "  Alt-0          ATDT555^M");
}

class AltZeroEnterKeys : public FilterKeysPrinterTest, public ::testing::WithParamInterface<uint16_t> {};

// The ^M kept in the string goes out as CR, or as CR LF when enter_key is 1. The stored text must
// still read ^M afterwards, so expansion may not be done in place.
TEST_P(AltZeroEnterKeys, AltZeroSendsItsStringWithCr) {
  const uint16_t crlf = GetParam();
  std::strcpy(core::config().alt_keys[9], "ATDT555^M");
  core::active_settings().enter_key = crlf;
  type("<alt0>");
  keyboard_.press_scroll_lock();
  EXPECT_EQ(terminal_session(), 255);
  EXPECT_EQ(sent(), crlf ? "ATDT555\r\n" : "ATDT555\r");
  EXPECT_STREQ(core::config().alt_keys[9], "ATDT555^M");
}

INSTANTIATE_TEST_SUITE_P(FilterKeysPrinterTest, AltZeroEnterKeys, ::testing::Values(0, 1),
                         [](const auto& row) { return std::string(row.param ? "cr_lf" : "cr"); });

}  // namespace
}  // namespace quorin::terminal
