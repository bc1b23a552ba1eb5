// A TCP connection ("tcp:HOST:PORT") standing in for a serial line: raising DTR connects,
// dropping it hangs up, and the carrier is up while connected. Bytes pass as they are.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/daemon/line.h"
#include "driver/daemon/modem_resolver.h"
#include "driver/daemon/line_io.h"

namespace quorin::driver {

class TcpLine final : public Line {
 public:
  // Resolves `host` (a name, or a numeric v4 or v6 address without brackets) once, now. Null with
  // `error` set when it cannot be resolved. `shown` is how the status names the far end.
  static std::unique_ptr<TcpLine> create(const std::string& host, uint16_t port, const std::string& shown,
                                         std::string& error);

  std::string status() const override;
  void collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) override;
  void service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) override;

  bool carrier() const override { return state_ == State::Connected; }
  bool present() const override { return true; }
  void set_dtr(bool raise) override;
  void apply(const LineSettings& settings) override { settings_ = settings; }  // no line rate on TCP
  void send_break() override {}

 private:
  enum class State : uint8_t { Idle, Connecting, Connected };
  TcpLine() = default;
  void connect_from(size_t index);
  void hang_up(std::string why);

  std::string shown_;
  std::vector<modem::Address> addresses_;
  size_t trying_ = 0;
  LineSettings settings_;
  State state_ = State::Idle;
  UniqueFd sock_;
  std::string last_error_;
  // The peer has gone but bytes may be waiting behind a full queue: read them before closing.
  bool hung_up_ = false;
};

}  // namespace quorin::driver
