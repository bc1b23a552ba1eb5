// YMODEM and XMODEM-1K against lrzsz's sb, rb, sx -k and rx on quorincom pty lines: a batch of
// the sizes around a block and one of a few MiB each way (the XMODEM-1K ones a file at a time),
// side by side on their own daemons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

// Five runs, each on its own station and thread, move random files between quorin and an lrzsz
// process on the same pty line. A run writes its files into the sender's folder, starts quorin,
// waits for the protocol's name on its screen and only then starts lrzsz. lrzsz must exit with 0
// and the name must leave the screen before the files are compared. YMODEM runs send the whole
// list as one batch and expect exact copies; XMODEM-1K runs go file by file and allow padding.
const std::vector<size_t> kSizes = {0, 1, 1023, 1024, 1025, 3 << 20};
// No empty file here, since each size must end with lrzsz status 0 and a file to compare.
const std::vector<size_t> kXmodemSizes = {1, 1023, 1025, 1 << 20};

// The Y prefix and .BIN ending must match the Y*.BIN pattern that send_to_rb gives quorin.
std::string file_name(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "Y%zu.BIN", i);
  return name;
}

// One sb or rb process carries the whole batch, so its time limit is the sum of the limits for the
// single files.
double seconds_for_all(const std::vector<size_t>& sizes) {
  double t = 0;
  for (size_t s : sizes) t += seconds_for(s);
  return t;
}

// XMODEM cannot say where a file ends: the last block is filled with SUB.
bool same_but_padding(const Bytes& got, const Bytes& want) {
  // The length test comes first because std::equal reads want.size() bytes from got. The surplus
  // may be up to 1023 bytes: 1025 bytes sent may arrive as 1152 or 2048, depending on the size of
  // the last block, but a whole extra 1024-byte block fails.
  if (got.size() < want.size() || got.size() - want.size() >= 1024) return false;
  if (!std::equal(want.begin(), want.end(), got.begin())) return false;
  return std::all_of(got.begin() + static_cast<std::ptrdiff_t>(want.size()), got.end(),
                     [](uint8_t b) { return b == platform::ascii::kSub; });
}

void receive_from_sb(Station& s) {
  FarEnd hold(s.line());
  std::vector<std::string> args;
  for (size_t i = 0; i < kSizes.size(); ++i) {
    write_file(s.far / file_name(i), random_bytes(kSizes[i], static_cast<uint32_t>(i + 1)));
    args.push_back(file_name(i));
  }
  ASSERT_TRUE(s.start_quorin({"-RY"})) << s.quorin.screen();
  ASSERT_TRUE(s.quorin.shows("YMODEM")) << s.quorin.screen();
  ASSERT_TRUE(s.peer.start("sb", args, s.line(), s.far));
  EXPECT_EQ(s.peer.wait(seconds_for_all(kSizes)), 0) << s.peer.log() << s.quorin.screen();
  // sb's exit ends only the far side; quorin must leave its transfer screen too before its files
  // are read.
  ASSERT_TRUE(s.quorin.gone("YMODEM", 15.0)) << s.quorin.screen();
  for (size_t i = 0; i < kSizes.size(); ++i) {
    SCOPED_TRACE(file_name(i));
    const Bytes want = read_file(s.far / file_name(i));
    const Bytes got = read_file(s.work / file_name(i));
    EXPECT_TRUE(got == want) << difference(got, want);
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

void send_to_rb(Station& s) {
  FarEnd hold(s.line());
  for (size_t i = 0; i < kSizes.size(); ++i)
    write_file(s.work / file_name(i), random_bytes(kSizes[i], static_cast<uint32_t>(i + 50)));
  ASSERT_TRUE(s.start_quorin({"-SY", "Y*.BIN"})) << s.quorin.screen();
  ASSERT_TRUE(s.quorin.shows("YMODEM")) << s.quorin.screen();
  // rb gets no names: the YMODEM batch carries them, so the files are looked up under the names
  // they were sent with.
  ASSERT_TRUE(s.peer.start("rb", {}, s.line(), s.far));
  EXPECT_EQ(s.peer.wait(seconds_for_all(kSizes)), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.gone("YMODEM", 15.0)) << s.quorin.screen();
  for (size_t i = 0; i < kSizes.size(); ++i) {
    SCOPED_TRACE(file_name(i));
    const Bytes want = read_file(s.work / file_name(i));
    const Bytes got = read_file(s.far / file_name(i));
    EXPECT_TRUE(got == want) << difference(got, want);
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// SK to rx and sx -k to RK, one file a command; rx asks with C or (without -c) NAK.
void xmodem_1k(Station& s, bool quorin_receives, const std::vector<std::string>& rx_options) {
  FarEnd hold(s.line());
  for (size_t i = 0; i < kXmodemSizes.size(); ++i) {
    const std::string name = file_name(i);
    SCOPED_TRACE(name);
    const Bytes data = random_bytes(kXmodemSizes[i], static_cast<uint32_t>(i + 90));
    const fs::path from = (quorin_receives ? s.far : s.work) / name;
    const fs::path to = (quorin_receives ? s.work : s.far) / name;
    write_file(from, data);
    const std::string command = std::string(quorin_receives ? "RK " : "SK ") + name;
    // The first file goes on the command line, as -SK Y0.BIN; later ones are typed into the same
    // running quorin, as SK Y1.BIN.
    if (i == 0)
      ASSERT_TRUE(s.start_quorin({"-" + command.substr(0, 2), name})) << s.quorin.screen();
    else
      s.quorin.command(command);
    ASSERT_TRUE(s.quorin.shows("XMODEM-1K") || s.quorin.shows("YMODEM")) << s.quorin.screen();
    std::vector<std::string> args = quorin_receives ? std::vector<std::string>{"-k"} : rx_options;
    args.push_back(name);
    ASSERT_TRUE(s.peer.start(quorin_receives ? "sx" : "rx", args, s.line(), s.far));
    EXPECT_EQ(s.peer.wait(seconds_for(data.size())), 0) << s.peer.log() << s.quorin.screen();
    // Either title was accepted at the start, so both must be gone before the next command is
    // typed.
    ASSERT_TRUE(s.quorin.gone("XMODEM-1K", 15.0) && s.quorin.gone("YMODEM", 15.0)) << s.quorin.screen();
    const Bytes got = read_file(to);
    EXPECT_TRUE(same_but_padding(got, data)) << difference(got, data);
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, YmodemAndXmodem1kWithLrzszBothWays) {
  Station& from_sb = add_station("from sb");
  Station& to_rb = add_station("to rb");
  Station& to_rx = add_station("to rx");
  Station& to_rx_c = add_station("to rx -c");
  Station& from_sx = add_station("from sx -k");
  // The daemons start before any thread exists: an ASSERT that returned past unjoined threads
  // would end the whole process.
  for (Station* s : {&from_sb, &to_rb, &to_rx, &to_rx_c, &from_sx}) ASSERT_TRUE(s->start_daemon({"--com1", "pty"}));
  const std::function<void()> runs[] = {
      [&] { receive_from_sb(from_sb); },
      [&] { send_to_rb(to_rb); },
      [&] { xmodem_1k(to_rx, false, {}); },
      [&] { xmodem_1k(to_rx_c, false, {"-c"}); },
      [&] { xmodem_1k(from_sx, true, {}); },
  };
  std::vector<std::thread> threads;
  for (const auto& run : runs) threads.emplace_back(run);
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace quorin::test
