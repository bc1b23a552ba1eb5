/*
 * Runs rawtake and rawgive inside the test process, on a virtual clock with a scripted line and
 * keyboard. The fixture puts these into a RawContext, and run() calls a tool with it. Tests queue
 * arrivals and key presses by tick beforehand, or from a responder while bytes go out. Afterwards
 * they check the exit status, the file or the bytes sent, the messages, and often the tick at
 * which the tool ended.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/pc.h"
#include "rawtools/raw_tools.h"
#include "serial/timers.h"
#include "support/fake_driver.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::rawtools {
namespace {

namespace fs = std::filesystem;
using test::DriverRef;
using test::FakeDriver;
using test::ScriptedKeys;

using RawTool = int (*)(int, char**, RawContext&);

// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
std::vector<uint8_t> every_byte_value() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return v;
}

// The tools reach the line, the keyboard and the output through ctx_, so a test changes their
// surroundings by setting a member or replacing one of its callbacks before run().
class RawToolsTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    dir_ = quorin::test::TempFolder("rawtools");
    // The memory stream allocates the buffer itself and brings out_buf_ and out_len_ up to date
    // only on a flush or close.
    out_ = open_memstream(&out_buf_, &out_len_);
    ctx_.connect = [this]() -> std::unique_ptr<driver::Driver> {
      if (!driver_loaded_) return nullptr;
      // The tool owns just this DriverRef; line_ belongs to the fixture, so its sent bytes can
      // still be read after the tool has returned.
      return std::make_unique<DriverRef>(line_);
    };
    ctx_.poll_key = [this] { return keys_.poll(); };
    ctx_.out = out_;
  }
  void TearDown() override {
    PcWorld::TearDown();
    // Closing comes before freeing: the stream uses the buffer until it is closed, and the buffer
    // is then the caller's to free.
    std::fclose(out_);
    std::free(out_buf_);
  }
  // The arguments include the program name as the first one. They are taken by value so that argv
  // can point at writable strings that live until the tool returns. The flush afterwards is what
  // makes output() current.
  int run(RawTool tool, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    const int status = tool(static_cast<int>(argv.size()), argv.data(), ctx_);
    std::fflush(out_);
    return status;
  }
  std::string output() const { return std::string(out_buf_, out_len_); }
  // Counts ticks across midnight by adding whole days, so day 1, tick 5 gives kTicksPerDay + 5 and
  // differences stay right when the day changes.
  uint64_t ticks_now() {
    const auto t = clock_.now();
    return static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks;
  }
  std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  platform::VirtualClock& clock_ = clock;
  FakeDriver line_;
  ScriptedKeys keys_;
  RawContext ctx_;
  bool driver_loaded_ = true;
  quorin::test::TempFolder dir_;
  std::FILE* out_ = nullptr;
  char* out_buf_ = nullptr;
  size_t out_len_ = 0;
};

TEST_F(RawToolsTest, WithoutTheDriverBothStopBeforeLookingAtTheArgument) {
  driver_loaded_ = false;
  const std::string target = (dir_ / "never").string();
  for (RawTool tool : {static_cast<RawTool>(rawtake), static_cast<RawTool>(rawgive)}) {
    EXPECT_EQ(run(tool, {"tool", target}), kExitUsage);
    // A missing file name gives the same status as a missing driver, so the absence of "USAGE" in
    // the output below is what shows that the driver is looked for first.
    EXPECT_EQ(run(tool, {"tool"}), kExitUsage);
  }
  EXPECT_FALSE(fs::exists(target));
  const std::string out = output();
  EXPECT_NE(out.find("RAWTAKE"), std::string::npos);
  EXPECT_NE(out.find("\r\nNot a standalone program: run QUORIN.COM!\r\n"), std::string::npos);
  EXPECT_EQ(out.find("USAGE"), std::string::npos);
}

TEST_F(RawToolsTest, UsageAndOpenFailures) {
  struct Case {
    RawTool tool;
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  // The parent folders do not exist either, so rawtake, which creates its file, fails to open it
  // just as rawgive does.
  const std::string missing = (dir_ / "no" / "such" / "file").string();
  const std::vector<Case> cases = {
      {rawtake, {"rawtake"}, kExitUsage, "USAGE: rawtake <filename>\n"},
      {rawtake, {"rawtake", ""}, kExitUsage, "USAGE: rawtake <filename>\n"},
      {rawgive, {"rawgive"}, kExitUsage, "USAGE: rawgive <filename>\n"},
      {rawtake, {"rawtake", missing}, kExitCannotOpen, "Cannot open file " + missing + ".\n"},
      {rawgive, {"rawgive", missing}, kExitCannotOpen, "Cannot open file " + missing + ".\n"},
  };
  for (const auto& c : cases) {
    // Output piles up over the cases, so each one searches only what was added after this point.
    const size_t before = out_len_;
    EXPECT_EQ(run(c.tool, c.args), c.status) << c.text;
    EXPECT_NE(output().substr(before).find(c.text), std::string::npos) << output().substr(before);
  }
}

TEST_F(RawToolsTest, RawtakeWithNothingArrivingEndsAfterTheFirstByteWait) {
  // Nothing arrives and no key is typed, so the clock, starting at 0, shows the length of the wait
  // alone.
  const fs::path file = dir_ / "empty.bin";
  EXPECT_EQ(run(rawtake, {"rawtake", file.string()}), kExitDone);
  EXPECT_EQ(ticks_now(), 801u);  // 400 units
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  const std::string out = output();
  EXPECT_NE(out.find("\nReceiving file: " + file.string() + "\n"), std::string::npos);
  EXPECT_NE(out.find("Timeout on initial character is 40 seconds.\n"), std::string::npos);
  EXPECT_NE(out.find("\nAll done!\n"), std::string::npos);
}

TEST_F(RawToolsTest, RawtakeKeepsEveryByteAndEndsOnlyAfterALongSilence) {
  const fs::path file = dir_ / "take.bin";
  // Each arrival starts the silence wait afresh. 'A' comes at tick 232, so the wait ends at 232 +
  // 201 = 433, before 'B' is due at 451.
  line_.arrive(every_byte_value(), 50);
  line_.arrive({'A'}, 50 + 182);        // 10 s later: still within the 201-tick wait
  line_.arrive({'B'}, 50 + 182 + 219);  // 12 s after that: too late
  EXPECT_EQ(run(rawtake, {"rawtake", file.string(), "ignored"}), kExitDone);
  auto expected = every_byte_value();
  expected.push_back('A');
  EXPECT_EQ(read_file(file), expected);
  EXPECT_EQ(ticks_now(), 50u + 182 + 201);
}

TEST_F(RawToolsTest, RawtakeEndedByEscKeepsWhatCame) {
  const fs::path file = dir_ / "esc.bin";
  line_.arrive({1, 2, 3}, 10);
  // A key other than the ending ones changes nothing: 'x' at tick 20 is passed over, ESC ends the
  // run at 30, and the byte due at 40 is not taken.
  keys_.type('x', 20);
  keys_.type(kEsc, 30);
  line_.arrive({4}, 40);
  EXPECT_EQ(run(rawtake, {"rawtake", file.string()}), kExitDone);
  EXPECT_EQ(read_file(file), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ticks_now(), 30u);
}

TEST_F(RawToolsTest, RawtakeReportsAFullDiskAsAWriteError) {
  // /dev/full opens normally and refuses data only when it is written, so this reaches the write
  // error and not the open error.
  line_.arrive({'x', 'y'}, 5);
  EXPECT_EQ(run(rawtake, {"rawtake", "/dev/full"}), kExitWriteError);
  EXPECT_NE(output().find("\nWrite error on file /dev/full: No space left on device\n"), std::string::npos);
  EXPECT_EQ(output().find("All done!"), std::string::npos);
}

// A file-size limit lets the first ten bytes in: they stay, and the status tells the error apart
// from a file that could not be made.
TEST_F(RawToolsTest, RawtakeKeepsWhatWasWrittenBeforeAWriteError) {
  const fs::path file = dir_ / "limited.bin";
  line_.arrive({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c'}, 5);
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
  // the write fail with an error that the tool can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered; with the hard limit left alone, the process may raise it
  // again.
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int status = run(rawtake, {"rawtake", file.string()});
  // The limit holds for the whole test process, so it is put back before any check that could
  // leave the test early or write a file.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, kExitWriteError);
  EXPECT_EQ(read_file(file), (std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_NE(output().find("Write error on file"), std::string::npos);
}

TEST_F(RawToolsTest, RawgiveSendsEveryByteAsItIs) {
  const fs::path file = dir_ / "give.bin";
  auto bytes = every_byte_value();
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  write_file(file, bytes);
  EXPECT_EQ(run(rawgive, {"rawgive", file.string()}), kExitDone);
  // The file contains the flow and stop characters too. They act only when they come from the line
  // or the keyboard; in the file they are data.
  EXPECT_EQ(line_.sent, bytes);
  EXPECT_NE(output().find("\nSending file: " + file.string() + "\n"), std::string::npos);
  EXPECT_NE(output().find("\nAll done!\n"), std::string::npos);
}

TEST_F(RawToolsTest, RawgiveOfAnEmptyFileSendsNothing) {
  const fs::path file = dir_ / "empty.bin";
  write_file(file, {});
  EXPECT_EQ(run(rawgive, {"rawgive", file.string()}), kExitDone);
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_NE(output().find("\nSending file: " + file.string() + "\n\nAll done!\n"), std::string::npos);
}

// Pauses and stops by the flow characters, from the line and from the keyboard.
TEST_F(RawToolsTest, RawgiveFlowControlFromEitherSide) {
  struct Case {
    const char* name;
    bool pause_from_line;
    uint8_t pause;   // the character that pauses (bit 7 may be set)
    bool resume_from_line;
    uint8_t resume;  // the character that follows 30 ticks later
    bool ends;       // it stops the sending instead of resuming it
  };
  const Case cases[] = {
      {"line XOFF, line XON", true, kXoff, true, kXon, false},
      {"line XOFF with bit 7, line XON", true, kXoff | 0x80, true, kXon | 0x80, false},
      {"typed Ctrl-S, line XON", false, kXoff, true, kXon, false},
      {"line XOFF, typed Ctrl-Q", true, kXoff, false, kXon, false},
      {"line XOFF, line ESC", true, kXoff, true, kEsc, true},
      {"line XOFF, typed Ctrl-C", true, kXoff, false, kEtx, true},
  };
  std::vector<uint8_t> bytes(300, 'z');
  const fs::path file = dir_ / "flow.bin";
  write_file(file, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_.sent.clear();
    std::vector<uint64_t> sent_at;
    // Runs for each byte sent, once it is in d.sent. Every case installs its own responder,
    // because it captures that case's c and sent_at by reference.
    line_.responder = [&](FakeDriver& d, uint8_t) {
      sent_at.push_back(ticks_now());
      // The 100th byte sets off both characters: the pause at once, the other 30 ticks from now.
      // Delays count from the moment of the call, so they hold in later cases, where the clock no
      // longer starts at 0.
      if (d.sent.size() != 100) return;
      if (c.pause_from_line) d.arrive({c.pause}); else keys_.type(c.pause, 0);
      if (c.resume_from_line) d.arrive({c.resume}, 30); else keys_.type(c.resume, 30);
    };
    const uint64_t start = ticks_now();
    EXPECT_EQ(run(rawgive, {"rawgive", file.string()}), kExitDone);
    if (c.ends) {
      // Stopping is exact to the byte and still counts as a normal end, with kExitDone and the
      // closing message.
      EXPECT_EQ(line_.sent.size(), 100u);
    } else {
      ASSERT_EQ(line_.sent.size(), bytes.size());
      // Index 99 is the 100th byte, the one that caused the pause; index 100 is the first after
      // it.
      EXPECT_EQ(sent_at[99], start);
      EXPECT_EQ(sent_at[100], start + 30);  // nothing more went out while paused
    }
    EXPECT_NE(output().find("\nAll done!\n"), std::string::npos);
  }
}

// A far end that echoes what it gets, as a host at a prompt does, and sends XOFF after the
// first kilobyte: the XOFF is seen at the next look, not after the echo queued ahead of it.
TEST_F(RawToolsTest, RawgiveSeesAnXoffBehindTheEchoOfWhatItSent) {
  // A driver that takes runs, as the real one does, so the echo piles up between two looks.
  struct RoomyDriver : FakeDriver {
    // Offers room for 4096 bytes at a time, so that many echoes can queue up before the tool next
    // reads the line.
    size_t transmit_room() override { return transmit_ready() ? 4096 : 0; }
  } echoing;
  ctx_.connect = [&]() -> std::unique_ptr<driver::Driver> { return std::make_unique<DriverRef>(echoing); };
  const fs::path file = dir_ / "echoed.bin";
  write_file(file, std::vector<uint8_t>(20'000, 'e'));
  std::vector<uint64_t> sent_at;
  echoing.responder = [&](FakeDriver& d, uint8_t byte) {
    sent_at.push_back(ticks_now());
    // The echo goes in first, so the XOFF queues behind the echoes not yet read, up to 1000 of
    // them.
    d.arrive({byte});
    if (d.sent.size() != 1000) return;
    d.arrive({kXoff});
    d.arrive({kXon}, 30);
  };
  const uint64_t start = ticks_now();
  EXPECT_EQ(run(rawgive, {"rawgive", file.string()}), kExitDone);
  ASSERT_EQ(echoing.sent.size(), 20'000u);
  // Only the rest of the run under way when the XOFF came went out before the pause.
  const auto first_late = std::find_if(sent_at.begin(), sent_at.end(), [&](uint64_t t) { return t > start; });
  ASSERT_NE(first_late, sent_at.end()) << "it never paused";
  // The index of the first byte sent after the starting tick equals the number sent before the
  // pause. It cannot be under 1000, as the 1000th byte triggers the XOFF, and one full run more
  // gives the upper bound of 5096.
  const auto before_pause = static_cast<size_t>(first_late - sent_at.begin());
  EXPECT_GE(before_pause, 1000u);
  EXPECT_LE(before_pause, 1000u + 4096u);
  EXPECT_EQ(*first_late, start + 30);
}

TEST_F(RawToolsTest, RawgiveStopsWhenTheDriverGoesAway) {
  const fs::path file = dir_ / "orphan.bin";
  write_file(file, std::vector<uint8_t>(5000, 'o'));
  // The driver counts as lost from the 100th byte on. That exactly 100 of the 5000 go out shows
  // that the tool asks before each further byte.
  ctx_.lost = [this] { return line_.sent.size() >= 100; };
  EXPECT_EQ(run(rawgive, {"rawgive", file.string()}), kExitUsage);
  EXPECT_EQ(line_.sent.size(), 100u);
  EXPECT_NE(output().find("\nThe resident driver went away: sending ended.\n"), std::string::npos);
  EXPECT_EQ(output().find("All done!"), std::string::npos);
}

TEST_F(RawToolsTest, RawgiveDropsOtherCharactersFromTheLine) {
  const fs::path file = dir_ / "noise.bin";
  write_file(file, std::vector<uint8_t>(50, 'q'));
  // Without bit 7, 0x91 is 0x11, an XON, which has nothing to resume here. None of the five pauses
  // or stops the sending, so the clock stays at 0.
  line_.arrive({'A', 'B', 0x91, 0x00, 0xFF});
  EXPECT_EQ(run(rawgive, {"rawgive", file.string()}), kExitDone);
  EXPECT_EQ(line_.sent.size(), 50u);
  EXPECT_EQ(ticks_now(), 0u);
}

}  // namespace
}  // namespace quorin::rawtools
