/*
 * Carries a line's bytes over one outgoing, non-blocking TCP connection. Raising DTR starts on the
 * list of addresses found at creation, and each failed attempt moves on to the next. The polling
 * loop drives the rest: collect() registers the socket for what the current state can use, then
 * service() finishes a pending connect and moves bytes between the socket and the two queues. Once
 * the list runs out or the call ends, the line stays idle until DTR is raised again.
 */
#include "driver/daemon/line_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace quorin::driver {

std::unique_ptr<TcpLine> TcpLine::create(const std::string& host, uint16_t port, const std::string& shown,
                                         std::string& error) {
  modem::Resolution found = modem::resolve_now(host, port);
  if (found.addresses.empty()) {
    error = "cannot resolve '" + host + "': " + found.error;
    return nullptr;
  }
  std::unique_ptr<TcpLine> line(new TcpLine());
  line->shown_ = shown;
  line->addresses_ = std::move(found.addresses);
  return line;
}

std::string TcpLine::status() const {
  std::string s = "tcp " + shown_;
  switch (state_) {
    case State::Connected:
      return s + " (connected)";
    case State::Connecting:
      return s + " (connecting)";
    case State::Idle:
      break;
  }
  return s + (last_error_.empty() ? " (not connected)" : " (not connected: " + last_error_ + ")");
}

void TcpLine::set_dtr(bool raise) {
  if (!raise) {
    if (state_ != State::Idle) hang_up("");
    // Needed for an idle line too: it forgets why the last attempt failed, so the status reads
    // plain "not connected".
    last_error_.clear();
    return;
  }
  if (state_ == State::Idle) connect_from(0);
}

void TcpLine::connect_from(size_t index) {
  // The loop counter is a member so that service() can resume after a connect that fails later.
  // With three addresses, if 0 fails at once and 1 is in progress, trying_ stays 1 and the later
  // failure calls connect_from(2). Past the end the loop is skipped and the line goes idle,
  // keeping the last error.
  for (trying_ = index; trying_ < addresses_.size(); ++trying_) {
    const modem::Address& a = addresses_[trying_];
    sock_.reset(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock_.valid()) {
      last_error_ = errno_text(errno);
      continue;
    }
    set_call_socket(sock_.get());
    const int rc =
        retry_eintr([&] { return ::connect(sock_.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len); });
    if (rc == 0) {
      state_ = State::Connected;
      last_error_.clear();
      return;
    }
    if (errno == EINPROGRESS) {
      state_ = State::Connecting;
      return;
    }
    last_error_ = errno_text(errno);
    sock_.reset();
  }
  state_ = State::Idle;
}

void TcpLine::hang_up(std::string why) {
  sock_.reset();
  state_ = State::Idle;
  hung_up_ = false;
  last_error_ = std::move(why);
}

void TcpLine::collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) {
  if (!sock_.valid()) return;
  if (state_ == State::Connecting) {
    // Writability marks the end of the attempt, whether it succeeded or failed; SO_ERROR tells
    // which.
    fds.push_back(pollfd{sock_.get(), POLLOUT, 0});
    return;
  }
  // A peer that has gone keeps reporting it; leave the socket out until there is room to read
  // what it sent last.
  if (hung_up_ && rx.full()) return;
  short events = 0;
  // poll is level-triggered, so asking for input with no room to store it would wake the loop
  // again and again.
  if (!rx.full()) events |= POLLIN;
  if (!tx.empty()) events |= POLLOUT;
  fds.push_back(pollfd{sock_.get(), events, 0});
}

void TcpLine::service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t) {
  const short rev = revents_of(fds, sock_.get());
  if (state_ == State::Connecting && rev != 0) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock_.get(), SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
    if (err == 0) {
      state_ = State::Connected;
      last_error_.clear();
    } else {
      last_error_ = errno_text(err);
      sock_.reset();
      connect_from(trying_ + 1);
    }
  }
  if (state_ == State::Idle) {
    tx.clear();  // nobody at the other end: bytes go nowhere, as on an unplugged line
    return;
  }
  if (state_ == State::Connecting) return;  // what is sent meanwhile waits for the connection

  if (rev & (POLLHUP | POLLERR)) hung_up_ = true;
  // A hang-up also leads to a read, because the peer's last bytes may still be in the socket; the
  // call ends only when the read reports the close or a failure.
  if (!rx.full() && (rev & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const IoResult r = read_into(sock_.get(), rx);
    if (r.bytes > 0) ack_at_once(sock_.get());
    if (r.end == IoEnd::Closed) {
      hang_up("closed by the far end");
      // Unsent bytes belong to the call that ended and must not go out on the next one.
      tx.clear();
      return;
    }
    if (r.end == IoEnd::Failed) {
      hang_up(errno_text(r.error));
      tx.clear();
      return;
    }
  }
  if (hung_up_) {
    tx.clear();  // a write now would only fail and drop what is still to be read
    return;
  }
  if (!tx.empty()) {
    const IoResult w = write_from(sock_.get(), tx, SIZE_MAX, true);
    if (w.end == IoEnd::Failed) {
      hang_up(errno_text(w.error));
      tx.clear();
    }
  }
}

}  // namespace quorin::driver
