// ZMODEM's crash recovery and the host's auto-start against lrzsz on quorincom pty lines: a
// receive cut off mid-file keeps its part and sz -r continues it; rz -r with a part continues
// from QUORIN's SZ; sz and rz run on the far end while the terminal runs start the transfer by
// themselves, and a look-alike of their headers in text starts nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

const std::string kName = "RESUME.BIN";

void cut_and_resume_receive(Station& s) {
  FarEnd hold(s.line());
  const Bytes data = random_bytes(8 << 20, 5);
  write_file(s.far / kName, data);
  ASSERT_TRUE(s.peer.start("sz", {kName}, s.line(), s.far));
  ASSERT_TRUE(s.start_quorin({"-RZ"})) << s.quorin.screen();
  s.quorin.watch("kept for resume");
  ASSERT_TRUE(eventually([&] { return fs::exists(s.work / kName) && fs::file_size(s.work / kName) > 200000; }, 30.0));
  kill(-s.peer.pid(), SIGTERM);
  s.peer.wait(5.0);
  ASSERT_TRUE(s.quorin.wait_seen("kept for resume", 60.0)) << s.quorin.screen();
  const Bytes part = read_file(s.work / kName);
  ASSERT_LT(part.size(), data.size());
  ASSERT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
  ASSERT_TRUE(s.peer.start("sz", {"-r", kName}, s.line(), s.far));
  s.quorin.watch("Resuming");
  s.quorin.command("RZ");
  EXPECT_EQ(s.peer.wait(seconds_for(data.size())), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.gone("ZMODEM", 15.0)) << s.quorin.screen();
  EXPECT_TRUE(s.quorin.seen("Resuming")) << s.quorin.screen();
  const Bytes got = read_file(s.work / kName);
  EXPECT_TRUE(got == data) << difference(got, data);
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

void resume_send(Station& s) {
  FarEnd hold(s.line());
  const Bytes data = random_bytes(1 << 20, 6);
  write_file(s.work / kName, data);
  write_file(s.far / kName, Bytes(data.begin(), data.begin() + 300000));
  ASSERT_TRUE(s.peer.start("rz", {"-r"}, s.line(), s.far));
  ASSERT_TRUE(s.start_quorin({"-SZ", kName})) << s.quorin.screen();
  EXPECT_EQ(s.peer.wait(seconds_for(data.size())), 0) << s.peer.log() << s.quorin.screen();
  const Bytes got = read_file(s.far / kName);
  EXPECT_TRUE(got == data) << difference(got, data);
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

// The terminal runs with nothing asked of it; the far end's programs do the asking.
void auto_start(Station& s) {
  FarEnd far(s.line());
  ASSERT_TRUE(s.start_quorin({})) << s.quorin.screen();
  ASSERT_TRUE(s.quorin.shows("Terminal Active")) << s.quorin.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A header's look-alike with a wrong CRC, and a true one cut short, then text.
  far.write_text("**\x18" "B00000000000001\r\n **\x18" "B00000\r\nstill here\r\n");
  ASSERT_TRUE(s.quorin.shows("still here")) << s.quorin.screen();
  EXPECT_FALSE(s.quorin.shows("ZMODEM", 1.0)) << s.quorin.screen();
  far.close();

  s.quorin.watch("ZMODEM: Successful Transfer");
  const Bytes down = random_bytes(100000, 8);
  write_file(s.far / "DOWN.BIN", down);
  ASSERT_TRUE(s.peer.start("sz", {"DOWN.BIN"}, s.line(), s.far));
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log() << s.quorin.screen();
  ASSERT_TRUE(s.quorin.wait_seen("ZMODEM: Successful Transfer", 10.0)) << s.quorin.screen();
  EXPECT_TRUE(read_file(s.work / "DOWN.BIN") == down);

  const Bytes up = random_bytes(70000, 9);
  write_file(s.work / "UP.BIN", up);
  ASSERT_TRUE(s.peer.start("rz", {}, s.line(), s.far));
  ASSERT_TRUE(s.quorin.shows("ZMODEM send:", 15.0)) << s.quorin.screen();
  s.quorin.type("UP.BIN\r");
  EXPECT_EQ(s.peer.wait(30.0), 0) << s.peer.log() << s.quorin.screen();
  EXPECT_TRUE(read_file(s.far / "UP.BIN") == up);

  // The terminal goes on as before.
  ASSERT_TRUE(far.open(s.line()));
  far.write_text("back in the terminal\r\n");
  EXPECT_TRUE(s.quorin.shows("back in the terminal")) << s.quorin.screen();
  far.close();
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, ZmodemResumesAndStartsFromTheHost) {
  Station& cut = add_station("cut");
  Station& send = add_station("send");
  Station& host = add_station("auto");
  for (Station* s : {&cut, &send, &host}) ASSERT_TRUE(s->start_daemon({"--com1", "pty"}));
  std::thread a([&] { cut_and_resume_receive(cut); });
  std::thread b([&] { resume_send(send); });
  std::thread c([&] { auto_start(host); });
  a.join();
  b.join();
  c.join();
}

}  // namespace
}  // namespace quorin::test
