/*
 * Checks how the resident driver's command line becomes a ResidentRequest: an action, the settings
 * for the lines and the printer, or an error text. Parsing is a plain function of the words, so no
 * driver is started.
 */
#include "driver/daemon/resident.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorin::driver {
namespace {

using Words = std::vector<std::string>;

TEST(ResidentOptions, ReadTheLinesThePrinterAndTheActions) {
  ResidentRequest r = parse_resident_options({});
  EXPECT_EQ(r.action, ResidentAction::Load);
  EXPECT_EQ(r.options.lines[0], "modem");

  // Both spellings are taken, --com2=LINE and --com1 LINE, in either order of ports. lines[]
  // counts from 0, so COM2 lands in lines[1].
  r = parse_resident_options(Words{"--com2=pty,dcd", "--com1", "tty:/dev/ttyS0", "--printer", "|lpr", "--foreground"});
  EXPECT_EQ(r.action, ResidentAction::Load);
  EXPECT_EQ(r.options.lines[0], "tty:/dev/ttyS0");
  EXPECT_EQ(r.options.lines[1], "pty,dcd");
  EXPECT_EQ(r.options.printer, "|lpr");
  EXPECT_TRUE(r.foreground);

  r = parse_resident_options(Words{"--com3", "tcp:h:23"});
  EXPECT_TRUE(r.options.lines[0].empty()) << "a line given means COM1 is not the modem by default";

  EXPECT_EQ(parse_resident_options(Words{"--status"}).action, ResidentAction::Status);
  EXPECT_EQ(parse_resident_options(Words{"--unload"}).action, ResidentAction::Unload);
  // Help wins even after a valid line option.
  EXPECT_EQ(parse_resident_options(Words{"--com1", "pty", "--help"}).action, ResidentAction::Help);
  EXPECT_EQ(parse_resident_options(Words{"--version"}).action, ResidentAction::Version);
}

// Each refusal must give UsageError and its exact text. An empty value after = counts as missing,
// and --foreground takes no value at all.
TEST(ResidentOptions, RefuseWhatCannotBeMeant) {
  const struct {
    Words words;
    const char* error;
  } cases[] = {
      {{"--com1"}, "--com1 needs a LINE"},
      {{"--com1="}, "--com1 needs a LINE"},
      {{"--com1", "pty", "--com1", "modem"}, "--com1 is given twice"},
      {{"--printer"}, "--printer needs a FILE or '|COMMAND'"},
      {{"--status", "--unload"}, "--status and --unload take no other options"},
      {{"--unload", "--com1", "pty"}, "--status and --unload take no other options"},
      {{"--foreground=yes"}, "unknown option '--foreground=yes'"},
      {{"--com5", "pty"}, "unknown option '--com5'"},
  };
  for (const auto& c : cases) {
    const ResidentRequest r = parse_resident_options(c.words);
    EXPECT_EQ(r.action, ResidentAction::UsageError) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
}  // namespace quorin::driver
