// Rawtake and Rawgive as programs, through the real daemon on a pseudo-terminal line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <poll.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>

#include <pty.h>

#include "driver/client/driver_client.h"
#include "platform/pc.h"
#include "support/daemon_fixture.h"
#include "support/temp_folder.h"

namespace quorin::rawtools {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::FarEnd;

constexpr uint8_t kXon = 0x11, kXoff = 0x13, kEsc = 0x1B;

struct Program {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  std::string output;

  void start(const std::string& name, const std::vector<std::string>& args) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(in[1]);
      close(out[0]);
      // The program must hold nothing of the test's own (a pty master above all).
      close_range(3, ~0U, 0);
      test::exec_program(name, args);
    }
    close(in[0]);
    close(out[1]);
    stdin_fd = in[1];
    stdout_fd = out[0];
  }
  void type(uint8_t key) { ASSERT_EQ(write(stdin_fd, &key, 1), 1); }
  // Waits for the end; returns the exit status.
  int finish(double seconds = 20.0) {
    int status = -1;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(stdout_fd, buf, sizeof(buf))) > 0) output.append(buf, static_cast<size_t>(n));
    close(stdin_fd);
    close(stdout_fd);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

std::vector<uint8_t> sample(size_t size) {
  std::vector<uint8_t> v(size);
  std::mt19937 rng(7);
  for (size_t i = 0; i < size; ++i) v[i] = i < 256 ? static_cast<uint8_t>(i) : static_cast<uint8_t>(rng());
  return v;
}

class RawE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = quorin::test::TempFolder("raw-e2e");
  }
  // Selects a port and sets its bit rate the way QUORIN would, then leaves.
  static void setup_line(uint16_t port, uint8_t bit_rate) {
    platform::RealClock clock;
    platform::IdleGate gate(clock);
    driver::Presence presence;
    std::string message;
    auto client = driver::DriverClient::connect(&gate, presence, message);
    ASSERT_NE(client, nullptr) << message;
    client->select_port(port);
    client->set_bit_rate(bit_rate);
  }
  void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  quorin::test::TempFolder dir_;
  DaemonProcess daemon_;
};

TEST_F(RawE2eTest, WithoutTheDaemonBothSayNotLoaded) {
  setenv("QUORINCOM_DIR", (dir_ / "nothing").c_str(), 1);
  for (const char* name : {"rawtake", "rawgive"}) {
    Program p;
    p.start(name, {(dir_ / "x").string()});
    EXPECT_EQ(p.finish(), 2) << name;
    EXPECT_NE(p.output.find("Not a standalone program: run QUORIN.COM!"), std::string::npos) << p.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(RawE2eTest, RawgiveSendsABinaryFileIntact) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const auto bytes = sample(300'000);
  write_file(dir_ / "out.bin", bytes);
  Program give;
  give.start("rawgive", {(dir_ / "out.bin").string()});
  const auto got = far.read_bytes(bytes.size(), 20.0);
  EXPECT_EQ(give.finish(), 0) << give.output;
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size();
  EXPECT_NE(give.output.find("\nAll done!\n"), std::string::npos);
}

TEST_F(RawE2eTest, RawtakeReceivesABinaryStreamIntactUntilEsc) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const auto bytes = sample(200'000);
  Program take;
  take.start("rawtake", {(dir_ / "in.bin").string()});
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "in.bin"); }));
  far.write_all(bytes);
  // The file fills as the program writes it out; the last few kilobytes wait in its buffer.
  const auto size = [&] { return fs::file_size(dir_ / "in.bin"); };
  eventually([&] { return size() + 16384 >= bytes.size(); }, 15.0);
  for (auto last = size(); eventually([&] { return size() != last; }, 0.5);) last = size();
  take.type(kEsc);
  EXPECT_EQ(take.finish(), 0) << take.output;
  EXPECT_NE(take.output.find("\nAll done!\n"), std::string::npos) << take.output;
  const auto kept = read_file(dir_ / "in.bin");
  size_t same = 0;
  while (same < std::min(kept.size(), bytes.size()) && kept[same] == bytes[same]) ++same;
  EXPECT_TRUE(kept == bytes) << kept.size() << " bytes kept, the first " << same << " right";
}

// What still comes after XOFF is what was queued for the line, plus what went out while the
// XOFF was on its way: on a serial line a tenth of a second of line time (96 bytes at 9600 bit/s),
// but the pty standing in for the device does not pace, so a busy machine adds what flows at full
// speed during the XOFF's trip (a few hundred bytes when idle, some kilobytes under load); on a
// pseudo-terminal (no bit rate) the fast-line window of 64 KiB as well.
TEST_F(RawE2eTest, RawgivePausesOnXoffFromTheLineAndResumesOnXon) {
  struct Case {
    const char* name;
    bool serial;
    size_t file_size;
    size_t most_after_xoff;
  };
  const Case cases[] = {
      {"serial line at 9600 bit/s", true, 600'000, 16'384},
      {"pseudo-terminal", false, 32'000'000, 192 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DaemonProcess daemon;
    int master = -1, slave = -1;
    const fs::path link = dir_ / "ttyUSB0";
    std::unique_ptr<FarEnd> far;
    if (c.serial) {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      fs::remove(link);
      fs::create_symlink(ttyname(slave), link);
      ASSERT_TRUE(daemon.start({"--com1", "tty:" + link.string()}));
      // QUORIN would have set the line up; rawgive uses what the driver was given.
      setup_line(0, 8);
      far = std::make_unique<FarEnd>();
      far->adopt(master);
    } else {
      ASSERT_TRUE(daemon.start({"--com1", "pty"}));
      far = std::make_unique<FarEnd>(daemon.pty_of(1));
    }
    const auto bytes = sample(c.file_size);
    write_file(dir_ / "big.bin", bytes);
    // A reader that never stops, so what the far end holds is what was on its way.
    std::mutex mutex;
    std::vector<uint8_t> got;
    std::atomic<bool> reading = true;
    std::thread reader([&] {
      uint8_t buf[4096];
      while (reading) {
        pollfd p{far->fd(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(far->fd(), buf, sizeof(buf));
        if (n <= 0) continue;
        std::lock_guard lock(mutex);
        got.insert(got.end(), buf, buf + n);
      }
    });
    auto count = [&] {
      std::lock_guard lock(mutex);
      return got.size();
    };
    Program give;
    give.start("rawgive", {(dir_ / "big.bin").string()});
    ASSERT_TRUE(eventually([&] { return count() >= 5'000; }, 10.0));
    far->write_all({kXoff});
    const size_t at_xoff = count();
    size_t last = at_xoff;
    // It has stopped once nothing more comes for a while.
    while (eventually([&] { return count() != last; }, 0.3)) last = count();
    const size_t overrun = count() - at_xoff;
    std::printf("%s: bytes that came after XOFF: %zu\n", c.name, overrun);
    EXPECT_LE(overrun, c.most_after_xoff);
    EXPECT_LT(count(), bytes.size());
    far->write_all({kXon | 0x80});  // bit 7 does not matter
    EXPECT_TRUE(eventually([&] { return count() >= bytes.size(); }, 20.0));
    reading = false;
    reader.join();
    EXPECT_EQ(give.finish(), 0) << give.output;
    EXPECT_TRUE(got == bytes) << got.size();
    // The daemon goes first: a tty line left without its pty would look for the name again,
    // and a pty number comes back soon, in another test.
    daemon.stop();
    if (slave >= 0) close(slave);
  }
}

TEST_F(RawE2eTest, RawgiveEndsOnEscFromTheLine) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  write_file(dir_ / "big.bin", sample(2'000'000));
  Program give;
  give.start("rawgive", {(dir_ / "big.bin").string()});
  ASSERT_EQ(far.read_bytes(1000).size(), 1000u);
  // The far end reads no more: the line fills up and stalls before the ESC comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  far.write_all({kEsc});
  EXPECT_EQ(give.finish(), 0);
  EXPECT_NE(give.output.find("\nAll done!\n"), std::string::npos);
}

}  // namespace
}  // namespace quorin::rawtools
