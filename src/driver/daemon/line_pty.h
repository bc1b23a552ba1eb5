// A pseudo-terminal ("pty", "pty,dcd"): the daemon holds the master, another program opens the
// slave path shown by status() and is the far end. Plain pty has no modem lines; with dcd the
// carrier follows whether a far-end process holds the slave open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/daemon/line.h"
#include "driver/daemon/line_io.h"

namespace quorin::driver {

class PtyLine final : public Line {
 public:
  // Makes the pseudo-terminal; null with `error` set when the system gives none.
  static std::unique_ptr<PtyLine> create(bool carrier_follows_far_end, std::string& error);

  const std::string& slave_path() const { return slave_path_; }

  std::string status() const override { return "pty " + slave_path_; }
  void collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) override;
  void service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) override;

  bool carrier() const override { return carrier_; }
  bool present() const override { return true; }
  void set_dtr(bool) override {}               // no modem lines
  void apply(const LineSettings&) override {}  // a pty has no line rate
  void send_break() override {}
  bool can_hand_over() const override { return true; }
  int handover_fd() const override { return master_.get(); }
  uint8_t handover_flags() const override;

 private:
  PtyLine() = default;
  void refresh_far_end();
  void drain_inotify();

  bool dcd_ = false;
  std::string slave_path_;
  UniqueFd master_;
  UniqueFd held_slave_;  // plain pty: keeps the master from hanging up while nobody is there
  UniqueFd inotify_;     // dcd: opens and closes of the slave path
  bool carrier_ = false;
  bool unread_ = false;  // dcd: the far end left bytes behind when it closed
};

}  // namespace quorin::driver
