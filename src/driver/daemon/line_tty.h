// A serial device ("tty:DEVICE"): raw termios from the port's settings, DTR and DCD through the
// modem-control ioctls, and a device that may go away (USB unplugged) and come back.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "driver/daemon/line.h"
#include "driver/daemon/line_io.h"

namespace quorin::driver {

class TtyLine final : public Line {
 public:
  // Opens `device` at once; one that cannot be opened leaves the line gone until it appears.
  explicit TtyLine(std::string device);
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  std::string status() const override;
  void collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) override;
  void service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) override;
  std::optional<uint64_t> next_wake_ns() const override;
  size_t tx_window(const LineSettings& settings) const override;

  // Why the device is not open now ("device gone", "cannot open: ..."); empty while it is.
  const std::string& problem() const { return problem_; }
  // Not open because the device is not there: it is opened when it appears.
  bool awaited() const { return !fd_.valid() && gone_; }

  bool carrier() const override { return carrier_; }
  bool present() const override { return fd_.valid(); }
  void set_dtr(bool raise) override;
  void apply(const LineSettings& settings) override;
  void send_break() override;
  bool can_hand_over() const override { return true; }
  // None during a break, which the daemon times and which holds back what is sent after it.
  int handover_fd() const override { return break_ == Break::None ? fd_.get() : -1; }
  uint8_t handover_flags() const override;

 private:
  enum class Break : uint8_t { None, Requested, Draining, On };

  bool try_open();
  void configure();
  void push_dtr();
  void go_gone(uint64_t now_ns);
  void start_watcher();
  void stop_watcher();
  void on_watcher_event(uint64_t now_ns);
  void watch_for_return();
  bool return_event_matches();
  void write_out(ByteRing& tx, uint64_t now_ns);
  void step_break(uint64_t now_ns);
  uint64_t char_time_ns() const;
  size_t queue_limit() const;
  std::optional<size_t> kernel_queue() const;

  std::string device_;
  LineSettings settings_;
  bool dtr_ = false;
  UniqueFd fd_;
  bool carrier_ = false;
  std::string problem_;                   // why the device is not open: "device gone", "cannot open: ..."
  bool gone_ = false;                     // the device is not there (rather than refusing us)
  std::string target_dir_, target_name_;  // where the device node was last found

  // The DCD watcher: a thread blocked in TIOCMIWAIT that pokes `event_` on every change.
  UniqueFd event_;
  std::thread watcher_;
  std::atomic<bool> stop_watcher_{false};
  std::atomic<bool> watcher_done_{false};
  std::atomic<int> watcher_errno_{0};

  // While gone: inotify on the device's folders, and a slow retry as a safety net.
  UniqueFd inotify_;
  std::optional<uint64_t> retry_at_;

  // Writes wait while the kernel holds enough line time; this is when it will have drained.
  std::optional<uint64_t> drain_at_;
  Break break_ = Break::None;
  std::optional<uint64_t> break_at_;
};

}  // namespace quorin::driver
