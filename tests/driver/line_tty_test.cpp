#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "driver/daemon/line.h"
#include "driver/daemon/line_tty.h"
#include "line_test_util.h"
#include "support/temp_folder.h"

namespace quorin::driver {
namespace {

using test::Pump;
using test::TestPty;

std::unique_ptr<Line> make_tty(const std::string& device) {
  std::string error;
  auto line = make_line("tty:" + device, error);
  EXPECT_TRUE(line) << error;
  return line;
}

void point(const std::string& link, const std::string& target) {
  std::filesystem::remove(link);
  std::filesystem::create_symlink(target, link);
}

struct SettingsCase {
  const char* name;
  LineSettings settings;
  speed_t speed;
  tcflag_t parity;  // PARENB, PARODD, CMSPAR as set
  bool two_stop;
};

// The rate index that has no Bnnn constant is set through termios2 (BOTHER).
constexpr speed_t kOtherRate = 0010000;

const SettingsCase kSettingsCases[] = {
    {"9600_7E2", {8, 2, 2, 1}, B9600, PARENB, true},
    {"38400_8N1", {10, 4, 3, 0}, B38400, 0, false},
    {"110_5O1", {0, 3, 0, 0}, B110, PARENB | PARODD, false},
    {"300_7M1", {2, 0, 2, 0}, B300, PARENB | PARODD | CMSPAR, false},
    {"1200_7S1", {5, 1, 2, 0}, B1200, PARENB | CMSPAR, false},
    {"450_6N1", {3, 4, 1, 0}, kOtherRate, 0, false},
};

TEST(LineTty, SettingsReachTheDeviceRaw) {
  TestPty pty;
  auto line = make_tty(pty.slave);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->present());
  EXPECT_EQ(line->status(), "tty " + pty.slave);
  EXPECT_FALSE(line->carrier());  // a pty has no modem lines
  line->set_dtr(true);
  // A slow line lets little wait before it, so a stop from the program acts soon.
  EXPECT_EQ(line->tx_window(LineSettings{2, 4, 3, 0}), 64u);   // 300 bit/s: the floor
  EXPECT_EQ(line->tx_window(LineSettings{10, 4, 3, 0}), 384u);  // 38400 bit/s: a tenth of a second
  for (const auto& c : kSettingsCases) {
    SCOPED_TRACE(c.name);
    line->apply(c.settings);
    const termios t = pty.slave_termios();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    // A pty keeps all but the word length and PARENB, which its driver forces to CS8 and off.
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  }
}

TEST(LineTty, EveryByteBothWays) {
  TestPty pty;
  test::make_raw(pty.master);
  auto line = make_tty(pty.slave);
  ASSERT_TRUE(line);
  Pump pump(*line);
  const auto bytes = test::all_bytes();  // 0x11 and 0x13 included: no flow control of our own
  test::write_all(pty.master, bytes);
  ASSERT_TRUE(pump.until([&] { return pump.rx.size() >= bytes.size(); }));
  EXPECT_EQ(pump.take_rx(), bytes);
  pump.tx.push(bytes);
  EXPECT_EQ(test::read_far_end(pty.master, bytes.size(), pump), bytes);
  line->send_break();  // a pty takes it and nothing hangs
  EXPECT_TRUE(pump.until([&] { return !line->next_wake_ns(); }, 1000));
}

// Counts, on a thread of its own, the events in a folder that would wake a line waiting for its
// device there. It reads as promptly as the line does: inotify merges an event into an identical
// one still unread, so a slow reader would see fewer than the line.
class FolderEvents {
 public:
  explicit FolderEvents(const char* folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder, IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
    reader_ = std::thread([this] {
      alignas(inotify_event) char buf[4096];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(fd_, buf, sizeof buf);
        for (ssize_t at = 0; at < n; ++count_) {
          const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    });
  }
  ~FolderEvents() {
    stop_ = true;
    reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  int count() const { return count_; }

 private:
  int fd_;
  std::atomic<int> count_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread reader_;
};

TEST(LineTty, UnpluggedDeviceComesBackWithItsSettings) {
  const quorin::test::TempFolder dir("line_test");
  const std::string link = dir.string() + "/modem";
  auto first = std::make_unique<TestPty>();
  point(link, first->slave);
  auto line = make_tty(link);
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->present());
  const LineSettings settings{9, 3, 2, 1};  // 19200 7O2
  line->apply(settings);
  line->set_dtr(true);
  Pump pump(*line);
  const termios before = first->slave_termios();
  EXPECT_EQ(cfgetospeed(&before), B19200);

  // Unplugging takes the device node away too; a pty number freed here may soon belong to
  // another test's pty, which the line must not take for its device come back.
  std::filesystem::remove(link);
  first->close_master();
  ASSERT_TRUE(pump.until([&] { return !line->present(); }, 1000));
  EXPECT_EQ(line->status(), "tty " + link + " (device gone)");
  EXPECT_FALSE(line->carrier());
  // Other programs making ptys stir the watched folder (many at once while the whole suite
  // runs): each such event may wake the line once; a spin would be thousands.
  FolderEvents pts("/dev/pts");
  const int wakeups = pump.wakeups_over(200);
  EXPECT_LE(wakeups, 50 + 2 * pts.count()) << pts.count() << " events in /dev/pts";

  TestPty second;
  test::make_raw(second.master);
  point(link, second.slave);
  const uint64_t start = test::now_ns();
  ASSERT_TRUE(pump.until([&] { return line->present(); }, 3000));
  EXPECT_LT(test::now_ns() - start, 1'000'000'000u);  // the folder watch, not the slow retry
  EXPECT_EQ(line->status(), "tty " + link);
  const termios t = second.slave_termios();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), PARODD | CSTOPB);

  const std::vector<uint8_t> ping{'p', 'i', 'n', 'g'};
  pump.tx.push(ping);
  EXPECT_EQ(test::read_far_end(second.master, ping.size(), pump), ping);
}

TEST(LineTty, MissingDeviceStartsGoneAndOpensWhenItAppears) {
  const quorin::test::TempFolder dir("line_test");
  const std::string link = dir.string() + "/ttyUSB9";
  auto line = make_tty(link);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->present());
  EXPECT_FALSE(line->carrier());
  EXPECT_EQ(line->status(), "tty " + link + " (device gone)");
  Pump pump(*line);
  // Other programs making ptys stir the watched folder (many at once while the whole suite
  // runs): each such event may wake the line once; a spin would be thousands.
  FolderEvents pts("/dev/pts");
  const int wakeups = pump.wakeups_over(200);
  EXPECT_LE(wakeups, 50 + 2 * pts.count()) << pts.count() << " events in /dev/pts";

  TestPty pty;
  point(link, pty.slave);
  ASSERT_TRUE(pump.until([&] { return line->present(); }, 1000));
}

// Refused at the start; met later (the name comes to mean a plain file), it shows in the status.
TEST(LineTty, SomethingThatIsNotATerminalSaysSo) {
  const quorin::test::TempFolder dir("line_test");
  const std::string file = dir.string() + "/plain";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  std::string error;
  EXPECT_EQ(make_line("tty:" + file, error), nullptr);
  EXPECT_EQ(error, "line 'tty:" + file + "': cannot open: not a terminal");
  TtyLine line(file);
  EXPECT_FALSE(line.present());
  EXPECT_FALSE(line.awaited());
  EXPECT_EQ(line.status(), "tty " + file + " (cannot open: not a terminal)");
}

// A real UART, where the machine has one: its loopback mode ties DCD to OUT2 and feeds what is
// sent back in, so the modem-status watcher and the paced writes meet real hardware.
TEST(LineTtyUart, LoopbackCarrierDtrAndData) {
  const char* device = "/dev/ttyS0";
  const int probe = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  int bits = 0;
  if (probe < 0 || ioctl(probe, TIOCMGET, &bits) < 0) {
    if (probe >= 0) close(probe);
    GTEST_SKIP() << device << " is not a usable UART here";
  }
  constexpr int kLoop = 0x8000, kOut2 = 0x4000;  // TIOCM_LOOP, TIOCM_OUT2
  const auto modem = [&] {
    int b = 0;
    ioctl(probe, TIOCMGET, &b);
    return b;
  };
  const auto set = [&](int bit, bool on) { ioctl(probe, on ? TIOCMBIS : TIOCMBIC, &bit); };
  set(kLoop, true);
  set(kOut2, true);
  if ((modem() & (kLoop | TIOCM_CD)) != (kLoop | TIOCM_CD)) {
    set(kLoop, false);
    close(probe);
    GTEST_SKIP() << device << " has no loopback mode";
  }
  {
    auto line = make_tty(device);
    ASSERT_TRUE(line);
    Pump pump(*line);
    line->apply(LineSettings{10, 2, 2, 1});  // 38400 7E2: a UART keeps every field
    termios t{};
    tcgetattr(probe, &t);
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), CS7 | PARENB | CSTOPB);
    line->apply(LineSettings{10, 4, 3, 0});

    // DCD as the UART reports it; changes are seen only where the UART raises modem-status
    // interrupts (some emulated ones do not: their DCD change count stays 0).
    EXPECT_TRUE(line->carrier());
    const auto dcd_changes = [&] {
      serial_icounter_struct counts{};
      ioctl(probe, TIOCGICOUNT, &counts);
      return counts.dcd;
    };
    const int changes_before = dcd_changes();
    set(kOut2, false);
    const bool dropped = pump.until([&] { return !line->carrier(); }, 500);
    if (dcd_changes() != changes_before) {
      EXPECT_TRUE(dropped);
      set(kOut2, true);
      EXPECT_TRUE(pump.until([&] { return line->carrier(); }, 1000));
    } else {
      set(kOut2, true);
    }
    EXPECT_LE(pump.wakeups_over(100), 1);

    line->set_dtr(true);
    EXPECT_TRUE(modem() & TIOCM_DTR);
    line->set_dtr(false);
    EXPECT_FALSE(modem() & TIOCM_DTR);

    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) {
      const auto all = test::all_bytes();
      bytes.insert(bytes.end(), all.begin(), all.end());
    }
    pump.tx.push(bytes);
    size_t most_queued = 0;
    ASSERT_TRUE(pump.until(
        [&] {
          int queued = 0;
          ioctl(probe, TIOCOUTQ, &queued);
          most_queued = std::max(most_queued, static_cast<size_t>(queued));
          return pump.rx.size() >= bytes.size();
        },
        5000));
    EXPECT_EQ(pump.take_rx(), bytes);
    EXPECT_LE(most_queued, 192u);  // 50 ms at 38400
  }                                // the line closes here, and its watcher thread with it
  set(kLoop, false);
  close(probe);
}

}  // namespace
}  // namespace quorin::driver
