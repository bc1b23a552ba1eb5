/*
 * Times a 1 MiB send from quorin to lrzsz's rx over the daemon's pseudo-terminal and prints rx's
 * exit code, the seconds and the timeouts without asserting on them.
 */
#include <gtest/gtest.h>
#include "support/line_relay.h"
#include "transfer_interop/transfer_fixture.h"
namespace quorin::test {
TEST_F(TransferTest, ScratchDirect) {
  const bool hold_it = getenv("HOLD") != nullptr;
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  // Declared outside the if so that the FarEnd lives through the whole transfer.
  std::unique_ptr<FarEnd> hold;
  if (hold_it) hold = std::make_unique<FarEnd>(daemon_.pty_of(1));
  const Bytes data = random_bytes(1 << 20, 5);
  write_file(work_ / "T.BIN", data);
  ASSERT_TRUE(quorin_.start(home_, work_, {"-SX", "T.BIN"}));
  ASSERT_TRUE(quorin_.shows("ready to send")) << quorin_.screen();
  // Started only after the prompt, so quorin's startup is not counted.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer_.start(getenv("STRACE") ? "strace" : "rx", getenv("STRACE") ? std::vector<std::string>{"-tt", "-o", "/tmp/rx.strace", "-e", "trace=read,write,ioctl,select,pselect6,alarm", "rx", "T.BIN"} : std::vector<std::string>{"T.BIN"}, daemon_.pty_of(1), far_));
  int rc = peer_.wait(100);
  std::string log = peer_.log();
  // Searching on from at+1 steps past each hit; from at, the loop would never end.
  size_t n = 0; for (size_t at = log.find("TIMEOUT"); at != std::string::npos; at = log.find("TIMEOUT", at+1)) ++n;
  printf("hold %d rx %d secs %.1f timeouts %zu\n", hold_it, rc, std::chrono::duration<double>(std::chrono::steady_clock::now()-t0).count(), n);
}
}
