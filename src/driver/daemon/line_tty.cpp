#include "driver/daemon/line_tty.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <thread>

#include "driver/common/protocol.h"

namespace quorin::driver {
namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;
// How often a gone device is looked for when no folder event has brought it back.
constexpr uint64_t kRetryNs = 5 * kNanosPerSecond;
// Line time the kernel may hold, so that a stop (XOFF, ESC) from the program acts quickly.
constexpr uint64_t kQueuedLineTimeNs = 50'000'000;
constexpr size_t kMinQueueBytes = 64;
// What may wait between the program and the line: enough to cover the trip through the daemon,
// little enough that a stop seen by the program still comes soon.
constexpr uint64_t kWindowLineTimeNs = 100'000'000;
constexpr size_t kMinWindowBytes = 64;
constexpr uint64_t kBreakNs = 250'000'000;
constexpr uint32_t kReturnEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

// Interrupts the DCD watcher's TIOCMIWAIT when the line closes. The handler does nothing; an
// ignored signal would not interrupt the ioctl, a caught one makes it return EINTR.
constexpr int kWakeWatcherSignal = SIGURG;

void ignore_signal(int) {}

void install_wake_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = ignore_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the ioctl must come back
    sigaction(kWakeWatcherSignal, &sa, nullptr);
  });
}

// By rate index; B0 where termios has no constant (450), which is set through termios2.
constexpr speed_t kSpeeds[] = {B110, B150, B300, B0, B600, B1200, B2400, B4800, B9600, B19200, B38400};
static_assert(std::size(kSpeeds) == std::size(kBitRates));

unsigned rate_index(const LineSettings& s) { return std::min<unsigned>(s.bit_rate, std::size(kBitRates) - 1); }

// By parity index: mark, space, even, odd, none. Mark and space are the sticky parity of CMSPAR.
constexpr tcflag_t kParityFlags[] = {PARENB | CMSPAR | PARODD, PARENB | CMSPAR, PARENB, PARENB | PARODD, 0};

// Start bit, data bits, parity bit, stop bits.
uint64_t char_time_ns_of(const LineSettings& s) {
  const unsigned bits =
      1 + 5u + std::min<unsigned>(s.word_length, 3) + (s.parity < 4 ? 1 : 0) + (s.stop_bits != 0 ? 2 : 1);
  return bits * kNanosPerSecond / kBitRates[rate_index(s)];
}

bool is_gone_errno(int err) { return err == ENOENT || err == ENODEV || err == ENXIO || err == EIO; }

}  // namespace

TtyLine::TtyLine(std::string device) : device_(std::move(device)) {
  event_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!try_open()) {
    // Looked for again at the first service, which also starts the slow retry.
    retry_at_ = 0;
    watch_for_return();
  }
}

TtyLine::~TtyLine() { stop_watcher(); }

std::string TtyLine::status() const {
  std::string s = "tty " + device_;
  if (!fd_.valid()) s += " (" + problem_ + ")";
  return s;
}

bool TtyLine::try_open() {
  UniqueFd owned(retry_eintr([&] { return ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!owned.valid()) {
    gone_ = is_gone_errno(errno);
    problem_ = gone_ ? "device gone" : "cannot open: " + errno_text(errno);
    return false;
  }
  termios t{};
  if (::tcgetattr(owned.get(), &t) < 0) {
    gone_ = false;
    problem_ = "cannot open: not a terminal";
    return false;
  }
  fd_ = std::move(owned);
  configure();
  push_dtr();

  std::error_code ec;
  const auto real = std::filesystem::canonical(device_, ec);
  if (!ec) {
    target_dir_ = real.parent_path().string();
    target_name_ = real.filename().string();
  }

  int bits = 0;
  if (::ioctl(fd_.get(), TIOCMGET, &bits) == 0) {
    carrier_ = (bits & TIOCM_CD) != 0;
    start_watcher();
  } else {
    carrier_ = false;  // no modem lines (a pty, some adapters)
  }
  problem_.clear();
  inotify_.reset();
  retry_at_.reset();
  drain_at_.reset();
  return true;
}

void TtyLine::configure() {
  termios t{};
  if (::tcgetattr(fd_.get(), &t) < 0) return;
  ::cfmakeraw(&t);
  // The programs do their own flow control and must see 0x11 and 0x13.
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[std::min<unsigned>(settings_.word_length, 3)];
  t.c_cflag |= kParityFlags[std::min<unsigned>(settings_.parity, std::size(kParityFlags) - 1)];
  if (settings_.stop_bits != 0) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const unsigned index = rate_index(settings_);
  const speed_t speed = kSpeeds[index] != B0 ? kSpeeds[index] : B300;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  retry_eintr([&] { return ::tcsetattr(fd_.get(), TCSANOW, &t); });
  if (kSpeeds[index] == B0) set_custom_bit_rate(fd_.get(), kBitRates[index]);
}

void TtyLine::push_dtr() {
  if (!fd_.valid()) return;
  int bit = TIOCM_DTR;
  ::ioctl(fd_.get(), dtr_ ? TIOCMBIS : TIOCMBIC, &bit);  // fails harmlessly where there is no DTR
}

void TtyLine::set_dtr(bool raise) {
  dtr_ = raise;
  push_dtr();
}

void TtyLine::apply(const LineSettings& settings) {
  settings_ = settings;
  if (fd_.valid()) configure();
}

void TtyLine::send_break() {
  // Started from service, which knows the time; tcsendbreak would stall every line for 250 ms
  // or more (it first waits, without limit, for the output to drain).
  if (fd_.valid() && break_ == Break::None) break_ = Break::Requested;
}

void TtyLine::step_break(uint64_t now_ns) {
  switch (break_) {
    case Break::None:
      return;
    case Break::Requested:
    case Break::Draining: {
      if (break_ == Break::Draining && now_ns < *break_at_) return;
      // What the program sent before the break goes out first.
      const size_t queued = kernel_queue().value_or(0);
      if (queued > 0) {
        break_ = Break::Draining;
        break_at_ = now_ns + queued * char_time_ns();
        return;
      }
      if (::ioctl(fd_.get(), TIOCSBRK) < 0) {
        break_ = Break::None;
        return;
      }
      break_ = Break::On;
      break_at_ = now_ns + kBreakNs;
      return;
    }
    case Break::On:
      if (now_ns < *break_at_) return;
      ::ioctl(fd_.get(), TIOCCBRK);
      break_ = Break::None;
      return;
  }
}

uint64_t TtyLine::char_time_ns() const { return char_time_ns_of(settings_); }

size_t TtyLine::tx_window(const LineSettings& settings) const {
  return std::max<size_t>(kMinWindowBytes, kWindowLineTimeNs / char_time_ns_of(settings));
}

size_t TtyLine::queue_limit() const { return std::max<size_t>(kMinQueueBytes, kQueuedLineTimeNs / char_time_ns()); }

std::optional<size_t> TtyLine::kernel_queue() const {
  int queued = 0;
  if (::ioctl(fd_.get(), TIOCOUTQ, &queued) < 0) return std::nullopt;
  return static_cast<size_t>(std::max(queued, 0));
}

void TtyLine::start_watcher() {
  if (!event_.valid()) return;
  install_wake_handler();
  stop_watcher_ = false;
  watcher_done_ = false;
  watcher_errno_ = 0;
  const int fd = fd_.get();
  watcher_ = std::thread([this, fd] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kWakeWatcherSignal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const uint64_t one = 1;
    int err = 0;
    while (!stop_watcher_.load()) {
      if (::ioctl(fd, TIOCMIWAIT, TIOCM_CD) == 0) {
        [[maybe_unused]] auto n = ::write(event_.get(), &one, sizeof one);
        continue;
      }
      if (errno == EINTR) continue;  // the line is closing, or a stray signal
      err = errno;
      break;
    }
    watcher_errno_ = err;
    watcher_done_ = true;
    [[maybe_unused]] auto n = ::write(event_.get(), &one, sizeof one);
  });
}

void TtyLine::stop_watcher() {
  if (!watcher_.joinable()) return;
  stop_watcher_ = true;
  // The signal may land just before the thread enters the ioctl, so repeat it until it is out.
  while (!watcher_done_.load()) {
    pthread_kill(watcher_.native_handle(), kWakeWatcherSignal);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  watcher_.join();
  uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(event_.get(), &count, sizeof count);
}

void TtyLine::on_watcher_event(uint64_t now_ns) {
  uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(event_.get(), &count, sizeof count);
  if (watcher_done_.load()) {
    const int err = watcher_errno_.load();
    watcher_.join();
    if (is_gone_errno(err)) {
      go_gone(now_ns);
    } else {
      carrier_ = false;  // the driver cannot report DCD changes
    }
    return;
  }
  int bits = 0;
  if (::ioctl(fd_.get(), TIOCMGET, &bits) == 0) {
    carrier_ = (bits & TIOCM_CD) != 0;
  } else if (is_gone_errno(errno)) {
    go_gone(now_ns);
  }
}

void TtyLine::go_gone(uint64_t now_ns) {
  stop_watcher();
  fd_.reset();
  carrier_ = false;
  problem_ = "device gone";
  gone_ = true;
  drain_at_.reset();
  break_ = Break::None;
  retry_at_ = now_ns + kRetryNs;
  watch_for_return();
}

void TtyLine::watch_for_return() {
  if (!inotify_.valid()) inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_.valid()) return;
  namespace fs = std::filesystem;
  const fs::path device(device_);
  std::vector<fs::path> dirs{device.parent_path()};
  std::error_code ec;
  const fs::path link = fs::read_symlink(device, ec);
  if (!ec) dirs.push_back((link.is_absolute() ? link : device.parent_path() / link).parent_path());
  if (!target_dir_.empty()) dirs.emplace_back(target_dir_);
  for (const auto& dir : dirs) {
    const std::string d = dir.empty() ? "." : dir.string();
    ::inotify_add_watch(inotify_.get(), d.c_str(), kReturnEvents);  // a folder not there yet: the retry covers it
  }
}

bool TtyLine::return_event_matches() {
  const std::string name = std::filesystem::path(device_).filename().string();
  alignas(inotify_event) char buf[4096];
  bool match = false;
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(inotify_.get(), buf, sizeof buf); });
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      if ((e->mask & IN_Q_OVERFLOW) != 0) match = true;
      if (e->len > 0) {
        const std::string what(e->name);
        if (what == name || what == target_name_) match = true;
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return match;
}

uint8_t TtyLine::handover_flags() const { return wire::kLineCountsQueue; }

void TtyLine::collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) {
  if (fd_.valid()) {
    short events = 0;
    if (handed_) {
      fds.push_back(pollfd{fd_.get(), 0, 0});  // the hang-up of a device that goes away
      if (watcher_.joinable()) fds.push_back(pollfd{event_.get(), POLLIN, 0});
      return;
    }
    if (!rx.full()) events |= POLLIN;
    if (!tx.empty() && !drain_at_ && break_ == Break::None) events |= POLLOUT;
    fds.push_back(pollfd{fd_.get(), events, 0});  // also with no events: a hang-up is always reported
    if (watcher_.joinable()) fds.push_back(pollfd{event_.get(), POLLIN, 0});
  } else if (inotify_.valid()) {
    fds.push_back(pollfd{inotify_.get(), POLLIN, 0});
  }
}

std::optional<uint64_t> TtyLine::next_wake_ns() const {
  if (!fd_.valid()) return retry_at_;
  std::optional<uint64_t> wake = drain_at_;
  if (break_ != Break::None) {
    const uint64_t b = break_ == Break::Requested ? 0 : *break_at_;
    wake = wake ? std::min(*wake, b) : b;
  }
  return wake;
}

void TtyLine::service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) {
  if (!fd_.valid()) {
    const bool event = (revents_of(fds, inotify_.get()) & POLLIN) != 0 && return_event_matches();
    const bool due = retry_at_ && now_ns >= *retry_at_;
    if (!event && !due) return;
    if (try_open()) return;
    retry_at_ = now_ns + kRetryNs;
    watch_for_return();
    return;
  }

  const short rev = revents_of(fds, fd_.get());
  if (watcher_.joinable() && (revents_of(fds, event_.get()) & POLLIN) != 0) {
    on_watcher_event(now_ns);
    if (!fd_.valid()) return;
  }

  const bool hung_up = (rev & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (handed_) {
    if (hung_up) {
      go_gone(now_ns);
      return;
    }
    step_break(now_ns);
    return;
  }
  if (!rx.full() && (rev & POLLIN || hung_up)) {
    const IoResult r = read_into(fd_.get(), rx);
    if (r.end == IoEnd::Closed || r.end == IoEnd::Failed) {
      go_gone(now_ns);
      return;
    }
  }
  if (hung_up) {
    go_gone(now_ns);
    return;
  }

  step_break(now_ns);
  if (break_ == Break::None && !tx.empty()) write_out(tx, now_ns);
}

void TtyLine::write_out(ByteRing& tx, uint64_t now_ns) {
  if (drain_at_) {
    if (now_ns < *drain_at_) return;
    drain_at_.reset();
  }
  const auto queued = kernel_queue();
  IoResult w;
  if (!queued) {
    w = write_from(fd_.get(), tx, SIZE_MAX);
  } else {
    const size_t limit = queue_limit();
    if (*queued < limit) w = write_from(fd_.get(), tx, limit - *queued);
    // A device that empties its queue at once (a pty) is not held back.
    const size_t after = kernel_queue().value_or(0);
    if (!tx.empty() && w.end != IoEnd::WouldBlock && after > limit / 2) {
      drain_at_ = now_ns + (after - limit / 2) * char_time_ns();
    }
  }
  if (w.end == IoEnd::Failed) go_gone(now_ns);
}

}  // namespace quorin::driver
