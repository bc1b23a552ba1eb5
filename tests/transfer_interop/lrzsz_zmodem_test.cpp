// ZMODEM against lrzsz's sz and rz as real processes on the far end of a quorincom pty line: a
// batch of the sizes around a subpacket and one of a few MiB each way, in one run each, side by
// side on their own daemons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

const std::vector<size_t> kSizes = {0, 1, 1023, 1024, 1025, 3 << 20};

std::string file_name(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "Z%zu.BIN", i);
  return name;
}

size_t total(const std::vector<size_t>& sizes) {
  size_t t = 0;
  for (size_t s : sizes) t += s;
  return t;
}

void receive_from_sz(Station& s, const std::vector<std::string>& sz_options) {
  FarEnd hold(s.line());
  std::vector<std::string> args = sz_options;
  for (size_t i = 0; i < kSizes.size(); ++i) {
    write_file(s.far / file_name(i), random_bytes(kSizes[i], static_cast<uint32_t>(i + 1)));
    args.push_back(file_name(i));
  }
  ASSERT_TRUE(s.peer.start("sz", args, s.line(), s.far));
  ASSERT_TRUE(s.start_quorin({"-RZ"})) << s.quorin.screen();
  EXPECT_EQ(s.peer.wait(seconds_for(total(kSizes))), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.gone("ZMODEM", 15.0)) << s.quorin.screen();
  for (size_t i = 0; i < kSizes.size(); ++i) {
    SCOPED_TRACE(file_name(i));
    const Bytes want = read_file(s.far / file_name(i));
    const Bytes got = read_file(s.work / file_name(i));
    EXPECT_TRUE(got == want) << difference(got, want);
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

void send_to_rz(Station& s) {
  FarEnd hold(s.line());
  for (size_t i = 0; i < kSizes.size(); ++i)
    write_file(s.work / file_name(i), random_bytes(kSizes[i], static_cast<uint32_t>(i + 50)));
  ASSERT_TRUE(s.peer.start("rz", {}, s.line(), s.far));
  ASSERT_TRUE(s.start_quorin({"-SZ", "Z*.BIN"})) << s.quorin.screen();
  EXPECT_EQ(s.peer.wait(seconds_for(total(kSizes))), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.gone("ZMODEM", 15.0)) << s.quorin.screen();
  for (size_t i = 0; i < kSizes.size(); ++i) {
    SCOPED_TRACE(file_name(i));
    const Bytes want = read_file(s.work / file_name(i));
    const Bytes got = read_file(s.far / file_name(i));
    EXPECT_TRUE(got == want) << difference(got, want);
  }
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// A name that is a DOS device is refused, and sz is told so at once instead of offering it again.
void refuse_device_name(Station& s) {
  FarEnd hold(s.line());
  write_file(s.far / "con", random_bytes(100, 3));
  ASSERT_TRUE(s.peer.start("sz", {"con"}, s.line(), s.far));
  ASSERT_TRUE(s.start_quorin({"-RZ"})) << s.quorin.screen();
  s.quorin.watch("Bad file name received");
  EXPECT_GT(s.peer.wait(20.0), 0) << s.peer.log() << s.quorin.screen();
  EXPECT_TRUE(s.quorin.wait_seen("Bad file name received", 10.0)) << s.quorin.screen();
  EXPECT_TRUE(fs::is_empty(s.work)) << "nothing is received under any name";
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// ESC in the middle of a file cancels the sender and keeps what came for a resume.
void cancel_with_esc(Station& s) {
  FarEnd hold(s.line());
  const Bytes data = random_bytes(32 << 20, 4);
  write_file(s.far / "BIG.BIN", data);
  ASSERT_TRUE(s.peer.start("sz", {"BIG.BIN"}, s.line(), s.far));
  ASSERT_TRUE(s.start_quorin({"-RZ"})) << s.quorin.screen();
  s.quorin.watch("kept for resume");
  ASSERT_TRUE(eventually([&] { return fs::exists(s.work / "BIG.BIN") && fs::file_size(s.work / "BIG.BIN") > 100000; }, 30.0));
  s.quorin.type("\x1b");
  EXPECT_GT(s.peer.wait(20.0), 0) << s.peer.log();
  EXPECT_TRUE(s.quorin.wait_seen("kept for resume", 20.0)) << s.quorin.screen();
  const Bytes part = read_file(s.work / "BIG.BIN");
  EXPECT_LT(part.size(), data.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, ZmodemWithLrzszBothWays) {
  Station& from_sz = add_station("from sz");
  Station& from_sz8 = add_station("from sz -8");
  Station& to_rz = add_station("to rz");
  Station& device = add_station("device name");
  Station& esc = add_station("esc");
  for (Station* s : {&from_sz, &from_sz8, &to_rz, &device, &esc}) ASSERT_TRUE(s->start_daemon({"--com1", "pty"}));
  std::thread a([&] { receive_from_sz(from_sz, {}); });
  std::thread b([&] { receive_from_sz(from_sz8, {"-8"}); });
  std::thread c([&] { send_to_rz(to_rz); });
  std::thread d([&] { refuse_device_name(device); });
  std::thread e([&] { cancel_with_esc(esc); });
  d.join();
  e.join();
  a.join();
  b.join();
  c.join();
}

}  // namespace
}  // namespace quorin::test
