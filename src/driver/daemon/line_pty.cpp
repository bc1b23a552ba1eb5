#include "driver/daemon/line_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <climits>

#include "driver/common/protocol.h"

namespace quorin::driver {

std::unique_ptr<PtyLine> PtyLine::create(bool carrier_follows_far_end, std::string& error) {
  std::unique_ptr<PtyLine> line(new PtyLine());
  line->dcd_ = carrier_follows_far_end;
  const auto fail = [&](const char* what) {
    error = std::string("cannot make a pseudo-terminal (") + what + "): " + errno_text(errno);
    return nullptr;
  };
  line->master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!line->master_.valid()) return fail("posix_openpt");
  if (::grantpt(line->master_.get()) < 0) return fail("grantpt");
  if (::unlockpt(line->master_.get()) < 0) return fail("unlockpt");
  char name[PATH_MAX];
  if (::ptsname_r(line->master_.get(), name, sizeof name) != 0) return fail("ptsname");
  line->slave_path_ = name;

  // Raw on the slave, so every byte passes both ways unchanged; the termios outlive the last
  // close of the slave, so this is done once.
  UniqueFd slave(retry_eintr([&] { return ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!slave.valid()) return fail("open slave");
  termios t{};
  if (::tcgetattr(slave.get(), &t) < 0) return fail("tcgetattr");
  ::cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (retry_eintr([&] { return ::tcsetattr(slave.get(), TCSANOW, &t); }) < 0) return fail("tcsetattr");

  if (!line->dcd_) {
    line->held_slave_ = std::move(slave);
    return line;
  }
  // With nobody holding the slave the master reports a hang-up; that and inotify on the slave
  // path tell when a far end comes and goes. The watch starts after our own close.
  slave.reset();
  line->inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!line->inotify_.valid()) return fail("inotify_init1");
  if (::inotify_add_watch(line->inotify_.get(), name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    return fail("inotify_add_watch");
  }
  line->refresh_far_end();
  return line;
}

void PtyLine::refresh_far_end() {
  pollfd p{master_.get(), POLLIN, 0};
  if (retry_eintr([&] { return ::poll(&p, 1, 0); }) < 0) return;
  carrier_ = (p.revents & POLLHUP) == 0;
  unread_ = (p.revents & POLLIN) != 0;
}

void PtyLine::drain_inotify() {
  alignas(inotify_event) char buf[4096];
  while (retry_eintr([&] { return ::read(inotify_.get(), buf, sizeof buf); }) > 0) {
  }
}

uint8_t PtyLine::handover_flags() const { return dcd_ ? wire::kLineHangsUpWithoutCarrier : 0; }

void PtyLine::collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) {
  short events = 0;
  if (handed_) {
    // The program moves the bytes; with dcd the far end's coming and going is still watched.
    if (!dcd_) return;
    fds.push_back(pollfd{inotify_.get(), POLLIN, 0});
    if (carrier_) fds.push_back(pollfd{master_.get(), 0, 0});
    return;
  }
  if (!rx.full()) events |= POLLIN;
  if (!tx.empty()) events |= POLLOUT;  // reported only once the kernel has room again
  if (!dcd_) {
    fds.push_back(pollfd{master_.get(), events, 0});
    return;
  }
  fds.push_back(pollfd{inotify_.get(), POLLIN, 0});
  if (carrier_) {
    // Also with no events: the hang-up when the far end closes is always reported.
    fds.push_back(pollfd{master_.get(), events, 0});
  } else if (unread_ && !rx.full()) {
    // Comes back at once (the master reports the hang-up), and the bytes are read.
    fds.push_back(pollfd{master_.get(), POLLIN, 0});
  }
}

void PtyLine::service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t) {
  const short rev = revents_of(fds, master_.get());
  if (dcd_) {
    bool look = (rev & (POLLHUP | POLLERR | POLLNVAL)) != 0 || (!carrier_ && rev != 0);
    if (revents_of(fds, inotify_.get()) & POLLIN) {
      drain_inotify();
      look = true;
    }
    if (look) refresh_far_end();
  }
  if (handed_) return;

  if (!rx.full() && ((rev & (POLLIN | POLLHUP | POLLERR)) != 0 || unread_)) {
    const IoResult r = read_into(master_.get(), rx);
    // EIO: nothing left and nobody on the slave.
    unread_ = r.end == IoEnd::More;
  }

  if (dcd_ && !carrier_) {
    tx.clear();  // nobody there: like a line with nothing plugged in
    return;
  }
  write_from(master_.get(), tx, SIZE_MAX);
}

}  // namespace quorin::driver
