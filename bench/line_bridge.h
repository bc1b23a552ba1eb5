// A peer program on the resident driver's line: a thread carries a socket's bytes to and from the
// line through the client library, the way QUORIN's own transfers reach it, so that lrzsz can be
// timed on the same daemon, line and modem as QUORIN. The daemon is the one QUORINCOM_DIR names.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "driver/client/driver_client.h"
#include "platform/clock.h"
#include "platform/idle.h"

namespace quorin::bench {

class LineBridge {
 public:
  // Connects and takes the first port at `bit_rate`; then relays `fd` (a socket) until it closes
  // or the bridge ends. False when no daemon answers.
  bool start(int fd, uint8_t bit_rate) {
    driver::Presence presence;
    std::string message;
    client_ = driver::DriverClient::connect(&gate_, presence, message);
    if (!client_) return false;
    client_->select_port(0);
    client_->set_bit_rate(bit_rate);
    fd_ = fd;
    thread_ = std::thread([this] { relay(); });
    return true;
  }
  // Drops DTR (the modem hangs up) and lets go of the line.
  ~LineBridge() {
    if (!thread_.joinable()) return;
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    client_->set_dtr(false);
    client_->flush();
  }

 private:
  void relay() {
    bool want_socket = true;
    gate_.add_source(platform::IdleSource{fd_, [&] { return static_cast<short>(want_socket ? POLLIN : 0); }, {}});
    uint8_t buf[4096];
    while (!stop_) {
      size_t n = 0;
      while (n < sizeof buf && client_->receive_ready()) buf[n++] = client_->receive_byte();
      if (n > 0 && !send_all(std::span<const uint8_t>(buf, n))) return;
      bool moved = n > 0;
      const size_t room = std::min(client_->transmit_room(), sizeof buf);
      want_socket = room > 0;
      if (room > 0) {
        const ssize_t got = ::recv(fd_, buf, room, MSG_DONTWAIT);
        if (got == 0) return;
        if (got > 0) {
          client_->send_bytes(std::span<const uint8_t>(buf, static_cast<size_t>(got)));
          client_->flush();
          moved = true;
        }
      }
      // Nothing either way: sleep until the socket, the daemon or its credit has something.
      if (!moved) gate_.block();
    }
  }
  bool send_all(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t w = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (w <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(w));
    }
    return true;
  }

  platform::RealClock clock_;
  platform::IdleGate gate_{clock_};
  std::unique_ptr<driver::DriverClient> client_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorin::bench
