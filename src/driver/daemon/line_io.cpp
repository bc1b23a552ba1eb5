/*
 * Wraps the system calls that move bytes between non-blocking descriptors and ring queues, and
 * that prepare pipes, terminals and TCP sockets. The two transfer functions loop until the queue,
 * the limit or the descriptor stops them, then return the byte count together with the reason, so
 * bytes moved before an error are still counted. No state is kept between calls.
 */
#include "driver/daemon/line_io.h"

// The kernel's termios2 (arbitrary rates) cannot be used beside glibc's <termios.h>, which is why
// it lives here rather than with the rest of the terminal set-up.
#include <asm/termbits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace quorin::driver {

PipeEnds open_pipe(int flags) {
  int fds[2];
  if (::pipe2(fds, flags) != 0) return {};
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string errno_text(int err) { return std::system_category().message(err); }

short revents_of(const std::vector<pollfd>& fds, int fd) {
  // poll skips entries with a negative descriptor, so one that is not open has no events.
  if (fd < 0) return 0;
  for (const auto& p : fds) {
    if (p.fd == fd) return p.revents;
  }
  return 0;
}

IoResult read_into(int fd, ByteRing& rx) {
  IoResult result;
  while (!rx.full()) {
    // A read that fills this span goes round again, as more may be waiting; 40 bytes read into a
    // span of 100 end the loop with WouldBlock.
    auto space = rx.back_space();
    const ssize_t n = retry_eintr([&] { return ::read(fd, space.data(), space.size()); });
    if (n > 0) {
      rx.commit(static_cast<size_t>(n));
      result.bytes += static_cast<size_t>(n);
      // Less than asked for: nothing more was waiting, and another read would only say so.
      if (static_cast<size_t>(n) < space.size()) {
        result.end = IoEnd::WouldBlock;
        return result;
      }
      continue;
    }
    if (n == 0) {
      result.end = IoEnd::Closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      result.end = IoEnd::WouldBlock;
    } else {
      result.end = IoEnd::Failed;
      result.error = errno;
    }
    return result;
  }
  return result;
}

IoResult write_from(int fd, ByteRing& tx, size_t limit, bool socket) {
  IoResult result;
  while (!tx.empty() && result.bytes < limit) {
    auto run = tx.front_run();
    const size_t len = std::min(run.size(), limit - result.bytes);
    const ssize_t n =
        retry_eintr([&] { return socket ? ::send(fd, run.data(), len, MSG_NOSIGNAL) : ::write(fd, run.data(), len); });
    if (n > 0) {
      tx.drop(static_cast<size_t>(n));
      result.bytes += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      result.end = IoEnd::WouldBlock;
    } else {
      result.end = IoEnd::Failed;
      // A write that returns 0 sets no errno, so EIO stands for it rather than a stale value.
      result.error = n < 0 ? errno : EIO;
    }
    return result;
  }
  return result;
}

bool set_custom_bit_rate(int fd, unsigned rate) {
  termios2 t{};
  if (retry_eintr([&] { return ::ioctl(fd, TCGETS2, &t); }) < 0) return false;
  // The input rate has its own copy of the rate bits, IBSHIFT higher. Both are cleared first, or
  // old bits would mix with BOTHER, which makes the kernel use c_ispeed and c_ospeed.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  return retry_eintr([&] { return ::ioctl(fd, TCSETS2, &t); }) == 0;
}

void set_call_socket(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
}

void ack_at_once(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace quorin::driver
