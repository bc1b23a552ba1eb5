#include "driver/client/driver_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/common/protocol.h"
#include "driver/common/socket_path.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace quorin::driver {

namespace {

using wire::Msg;
using wire::Op;

// How long an empty buffer is trusted before the socket is looked at again.
constexpr uint64_t kReadGapNs = 200'000;
// Batched bytes wait at most this long for more to join them.
constexpr uint64_t kBatchAgeNs = 500'000;
constexpr size_t kBatchSize = 16 * 1024;
constexpr int kAnswerTimeoutMs = 5000;
constexpr size_t kRecvChunk = 64 * 1024;
// Room in the receive ring is granted to the daemon in pieces of at least this much.
constexpr size_t kRoomGrain = 64 * 1024;
// How soon a line the daemon could not hand over yet is asked for again, at first and at most.
constexpr uint64_t kAskFirstNs = 1'000'000;
constexpr uint64_t kAskLongestNs = 1'000'000'000;
// A serial line whose kernel queue is full is looked at again this soon.
constexpr uint64_t kQueueLookNs = 5'000'000;
// A line held directly that had nothing is read again no sooner than this, unless the program
// waited in between: a sender that looks for XOFF every few bytes does not pay a read each time.
constexpr uint64_t kLineGapNs = 100'000;
// Descriptors one read of the socket can carry.
constexpr size_t kMaxPassedFds = 4;

uint64_t mono_ns() { return platform::monotonic_now_ns(); }

}  // namespace

std::unique_ptr<DriverClient> DriverClient::connect(platform::IdleGate* gate, Presence& presence, std::string& message) {
  return connect_as(gate, false, presence, message);
}

std::unique_ptr<DriverClient> DriverClient::connect_printer(platform::IdleGate* gate, Presence& presence,
                                                            std::string& message) {
  return connect_as(gate, true, presence, message);
}

std::unique_ptr<DriverClient> DriverClient::connect_as(platform::IdleGate* gate, bool printer_only,
                                                       Presence& presence, std::string& message) {
  presence = Presence::NotLoaded;
  message.clear();
  std::string why;
  if (!socket_folder_is_private(why)) return nullptr;
  const std::string path = socket_path();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return nullptr;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return nullptr;
  std::unique_ptr<DriverClient> client(new DriverClient(std::move(fd), gate));
  client->printer_only_ = printer_only;
  if (!client->handshake(presence, message)) return nullptr;
  return client;
}

DriverClient::DriverClient(platform::UniqueFd fd, platform::IdleGate* gate) : fd_(std::move(fd)), gate_(gate) {
  fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
}

bool DriverClient::handshake(Presence& presence, std::string& message) {
  std::vector<uint8_t> hello;
  wire::put16(hello, wire::kProtocolVersion);
  wire::put32(hello, static_cast<uint32_t>(getpid()));
  wire::put32(hello, static_cast<uint32_t>(kRxGrantable));
  if (printer_only_) hello.push_back(wire::kHelloPrinterOnly);
  granted_ = kRxGrantable;
  line_wanted_ = !printer_only_;
  wire::append_frame(out_, Msg::Hello, hello);
  if (!write_out(true)) return false;
  const uint64_t give_up = mono_ns() + static_cast<uint64_t>(kAnswerTimeoutMs) * 1'000'000ull;
  while (!welcomed_ && !refused_ && !lost_ && mono_ns() < give_up) {
    if (!wait_readable(kAnswerTimeoutMs)) break;
    read_socket();
  }
  if (refused_) {
    presence = Presence::Refused;
    message = refusal_;
    lost_ = true;
    return false;
  }
  if (!welcomed_) {
    lost_ = true;
    return false;
  }
  presence = Presence::Loaded;
  if (gate_) {
    platform::IdleSource source;
    source.fd = fd_.get();
    source.events = [this]() -> short {
      if (lost_) return 0;
      short ev = POLLIN;
      if (out_sent_ < out_.size()) ev |= POLLOUT;
      return ev;
    };
    source.before_block = [this] {
      flush();
      const uint8_t carrier_before = carrier_;
      const size_t marks_before = carrier_marks_.size();
      read_socket();
      maybe_take_line();
      // What the line holds is taken in before the wait, so the far end is not held up.
      read_line();
      force_read_ = true;
      line_force_ = true;
      // What the program last asked for has come in: it must see it before anything sleeps.
      // A carrier change read here has left the socket quiet, so nothing else would wake the
      // program that watches the carrier (a caller's silent program, a prompt).
      const bool carrier_moved = carrier_ != carrier_before || carrier_marks_.size() != marks_before;
      const bool room = line_fd_.valid() ? line_room() > 0 : credit_ > 0;
      if ((rx_wanted_ && !rx_.empty()) || (credit_wanted_ && room) || carrier_moved)
        gate_->wake_at(platform::WakeSlot::Driver, gate_->clock().monotonic_ns());
      // It asks again when it polls.
      rx_wanted_ = false;
      credit_wanted_ = false;
    };
    source_id_ = gate_->add_source(std::move(source));
    hook_id_ = gate_->add_poll_hook([this] {
      if (!pending_.empty() && mono_ns() - pending_since_ns_ >= kBatchAgeNs) flush();
    });
  }
  return true;
}

DriverClient::~DriverClient() {
  if (gate_ && source_id_) gate_->remove_source(source_id_);
  if (gate_ && hook_id_) gate_->remove_poll_hook(hook_id_);
  if (!lost_ && !printer_only_) {
    // Stop the pushes, then return what arrived unread, so the next program gets every byte.
    drop_line();
    request(static_cast<uint8_t>(Op::Hold), 0);
    hand_back_unread();
  }
  drop_line();
}

void DriverClient::mark_lost() {
  if (lost_) return;
  lost_ = true;
  carrier_ = 0;
  carrier_marks_.clear();
  drop_line();
  if (on_lost_) on_lost_();
}

bool DriverClient::wait_readable(int timeout_ms) {
  pollfd p{fd_.get(), POLLIN, 0};
  return platform::retry_eintr([&] { return poll(&p, 1, timeout_ms); }) > 0;
}

void DriverClient::read_socket() {
  if (lost_) return;
  last_read_ns_ = mono_ns();
  force_read_ = false;
  // The daemon sends no more data than the room granted, so everything waiting fits: a reply
  // or a carrier change is never stuck behind received bytes the program has not read yet.
  uint8_t buf[kRecvChunk];
  for (;;) {
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxPassedFds * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = platform::retry_eintr([&] { return recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC); });
    if (n > 0) {
      for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int passed = -1;
          std::memcpy(&passed, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
          passed_fds_.emplace_back(passed);
        }
      }
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      mark_lost();
      return;
    }
    in_.insert(in_.end(), buf, buf + n);
    if (!take_frames()) {
      mark_lost();
      return;
    }
    if (static_cast<size_t>(n) < sizeof(buf)) break;
  }
  grant_room();
}

bool DriverClient::take_frames() {
  size_t at = 0;
  bool good = true;
  for (;;) {
    size_t used = 0;
    bool bad = false;
    auto frame = wire::take_frame(std::span<const uint8_t>(in_).subspan(at), used, bad);
    if (bad) {
      good = false;
      break;
    }
    if (!frame) break;
    at += used;
    const auto& p = frame->payload;
    switch (frame->type) {
      case Msg::Received:
        if (p.size() > granted_) {
          good = false;  // more than the room granted: the daemon is not one this client speaks to
          break;
        }
        granted_ -= p.size();
        // Bytes the daemon sent before it saw our flush are part of what was flushed.
        if (flush_acked_ == flush_seq_) rx_in_ += rx_.push(p);
        break;
      case Msg::Carrier:
        // Takes effect once the bytes that came before it have been read, so a host's last
        // words before it hangs up are not flushed away by the program's carrier watch. On a
        // line read directly those are what the descriptor holds now.
        if (p.empty()) break;
        read_line();
        line_carrier_ = p[0];
        carrier_marks_.push_back({rx_in_, p[0]});
        apply_carrier_marks();
        break;
      case Msg::LineFd:
        adopt_line(p);
        break;
      case Msg::LineBack:
        drop_line();
        ask_at_ns_ = mono_ns() + kAskFirstNs;
        break;
      case Msg::LineLimit:
        line_limit_ = wire::get32(p, 0);
        break;
      case Msg::Credit:
        credit_ += wire::get32(p, 0);
        break;
      case Msg::Reply:
        if (p.size() >= 4) reply_ = Answer{p[1], p[2], p[3]};
        got_reply_ = true;
        break;
      case Msg::Flushed:
        flush_acked_ = wire::get32(p, 0);
        break;
      case Msg::Welcome:
        if (wire::get16(p, 0) == driver_signature && p.size() >= 8) {
          // A daemon of another build does not limit what it sends to the room granted.
          if (p.size() < 10 || wire::get16(p, 8) != wire::kProtocolVersion) {
            refused_ = true;
            refusal_ = wire::kOtherVersion;
            break;
          }
          welcomed_ = true;
          carrier_ = p[3];
          line_carrier_ = p[3];
          credit_ = wire::get32(p, 4);
        }
        break;
      case Msg::Refused:
        refused_ = true;
        refusal_.assign(p.begin(), p.end());
        break;
      default:
        break;
    }
    if (!good) break;
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
  return good;
}

void DriverClient::apply_carrier_marks() {
  while (!carrier_marks_.empty() && carrier_marks_.front().after <= rx_out_) {
    carrier_ = carrier_marks_.front().value;
    carrier_marks_.pop_front();
  }
}

void DriverClient::grant_room() {
  if (lost_ || !welcomed_) return;
  // The reserve stays ungranted: a line read directly fills it, so what the daemon may still
  // send always fits.
  const size_t promised = granted_ + kLineReserve;
  const size_t free = rx_.room() - std::min(rx_.room(), promised);
  if (free < kRoomGrain) return;
  std::vector<uint8_t> payload;
  wire::put32(payload, static_cast<uint32_t>(free));
  wire::append_frame(out_, Msg::Room, payload);
  granted_ += free;
  write_out(false);
}

void DriverClient::maybe_read() {
  if (lost_) return;
  if (force_read_) {
    read_socket();
    return;
  }
  // A byte loop asks many times a microsecond; only every 32nd question looks at the clock.
  if ((++checks_since_read_ & 31u) != 0) return;
  if (mono_ns() - last_read_ns_ >= kReadGapNs) read_socket();
}

bool DriverClient::write_out(bool wait) {
  while (!lost_ && out_sent_ < out_.size()) {
    const ssize_t n = platform::retry_eintr(
        [&] { return send(fd_.get(), out_.data() + out_sent_, out_.size() - out_sent_, MSG_NOSIGNAL); });
    if (n > 0) {
      out_sent_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) break;
      pollfd p{fd_.get(), POLLOUT | POLLIN, 0};
      // A signal (a resized window's SIGWINCH) is no lost daemon.
      if (platform::retry_eintr([&] { return poll(&p, 1, kAnswerTimeoutMs); }) <= 0) {
        mark_lost();
        break;
      }
      // Take in what the daemon sends meanwhile, so neither side waits on the other.
      if (p.revents & POLLIN) read_socket();
      continue;
    }
    mark_lost();
    break;
  }
  if (out_sent_ == out_.size()) {
    out_.clear();
    out_sent_ = 0;
  }
  return !lost_;
}

void DriverClient::frame_pending() {
  for (size_t at = 0; at < pending_.size(); at += wire::kMaxPayload) {
    const size_t n = std::min(wire::kMaxPayload, pending_.size() - at);
    wire::append_frame(out_, Msg::Data, std::span<const uint8_t>(pending_.data() + at, n));
  }
  pending_.clear();
}

void DriverClient::flush() {
  if (line_fd_.valid()) {
    write_line();
    return;
  }
  frame_pending();
  write_out(false);
}

void DriverClient::maybe_take_line() {
  if (!line_wanted_ || line_fd_.valid() || lost_ || asking_) return;
  if (mono_ns() < ask_at_ns_) return;
  take_line();
}

void DriverClient::take_line() {
  if (!line_wanted_ || line_fd_.valid() || lost_ || asking_ || !welcomed_) return;
  asking_ = true;
  const Answer a = request(static_cast<uint8_t>(Op::TakeLine), 0);
  asking_ = false;
  if (lost_) return;
  if (a.al == wire::kLineStays) {
    line_wanted_ = false;
    return;
  }
  if (a.al == wire::kLineHanded && line_fd_.valid()) {
    ask_gap_ns_ = kAskFirstNs;
    return;
  }
  if (a.al == wire::kLineHanded) request(static_cast<uint8_t>(Op::ReturnLine), 0);  // its descriptor did not come
  // Bytes on their way still: asked again later, less often the longer it takes.
  ask_at_ns_ = mono_ns() + ask_gap_ns_;
  ask_gap_ns_ = std::min(ask_gap_ns_ * 2, kAskLongestNs);
}

void DriverClient::adopt_line(std::span<const uint8_t> payload) {
  if (passed_fds_.empty() || payload.size() < 5) return;
  platform::UniqueFd fd = std::move(passed_fds_.front());
  passed_fds_.pop_front();
  drop_line();
  line_fd_ = std::move(fd);
  line_flags_ = payload[0];
  line_limit_ = wire::get32(payload, 1);
  if (!gate_) return;
  platform::IdleSource source;
  source.fd = line_fd_.get();
  source.events = [this]() -> short {
    if (!line_fd_.valid()) return 0;
    short ev = 0;
    // A pty whose far end is gone reports a hang-up at once: it is not waited on then.
    const bool hangs = (line_flags_ & wire::kLineHangsUpWithoutCarrier) != 0 && line_carrier_ == 0;
    if (!hangs && rx_.room() > granted_) ev |= POLLIN;
    if (!hangs && !pending_.empty()) ev |= POLLOUT;
    return ev;
  };
  line_source_id_ = gate_->add_source(std::move(source));
}

void DriverClient::drop_line() {
  if (!line_fd_.valid()) return;
  if (gate_ && line_source_id_) gate_->remove_source(line_source_id_);
  line_source_id_ = 0;
  line_fd_.reset();
  // What is still unsent goes over the socket, under the credit the daemon gave for it.
  credit_ -= static_cast<uint32_t>(std::min<size_t>(credit_, pending_.size()));
  if (!pending_.empty()) pending_since_ns_ = mono_ns();
  grant_room();
}

void DriverClient::maybe_read_line() {
  if (!line_fd_.valid()) return;
  if (!line_force_) {
    if ((++line_checks_ & 31u) != 0) return;
    if (mono_ns() - line_read_ns_ < kLineGapNs) return;
  }
  read_line();
}

void DriverClient::read_line() {
  if (!line_fd_.valid()) return;
  line_force_ = false;
  line_read_ns_ = mono_ns();
  for (;;) {
    const size_t most = rx_.room() > granted_ ? rx_.room() - granted_ : 0;
    if (most == 0) return;
    const auto space = rx_.back_space();
    const size_t want = std::min(space.size(), most);
    const ssize_t n = platform::retry_eintr([&] { return ::read(line_fd_.get(), space.data(), want); });
    // Nothing more now, or nobody on the far end (EIO): the daemon tells when the carrier goes.
    if (n <= 0) return;
    rx_.commit(static_cast<size_t>(n));
    rx_in_ += static_cast<uint64_t>(n);
    line_force_ = true;  // more may follow: the next look reads again
    if (static_cast<size_t>(n) < want) return;
  }
}

void DriverClient::write_line() {
  if (!line_fd_.valid() || pending_.empty()) return;
  if ((line_flags_ & wire::kLineHangsUpWithoutCarrier) != 0 && line_carrier_ == 0) {
    pending_.clear();  // nobody there: like a line with nothing plugged in
    return;
  }
  size_t at = 0;
  while (at < pending_.size()) {
    const ssize_t n =
        platform::retry_eintr([&] { return ::write(line_fd_.get(), pending_.data() + at, pending_.size() - at); });
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    at = pending_.size();  // the device has gone: the daemon takes the line back and says so
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

size_t DriverClient::line_room() {
  size_t queued = pending_.size();
  if ((line_flags_ & wire::kLineCountsQueue) != 0) {
    int in_kernel = 0;
    if (::ioctl(line_fd_.get(), TIOCOUTQ, &in_kernel) == 0 && in_kernel > 0) queued += static_cast<size_t>(in_kernel);
  }
  return line_limit_ > queued ? line_limit_ - queued : 0;
}

void DriverClient::discard_line_input() {
  uint8_t scratch[4096];
  // Bounded: a far end that floods does not keep the program here.
  for (size_t total = 0; total < rx_.capacity();) {
    const ssize_t n = platform::retry_eintr([&] { return ::read(line_fd_.get(), scratch, sizeof scratch); });
    if (n <= 0) return;
    total += static_cast<size_t>(n);
  }
}

void DriverClient::setting(uint8_t op, uint16_t arg) {
  if (lost_) return;
  // On a line held directly what was sent goes to it first; over the socket it is framed ahead.
  if (line_fd_.valid()) write_line();
  else frame_pending();
  std::vector<uint8_t> payload{op};
  wire::put16(payload, arg);
  wire::append_frame(out_, Msg::Setting, payload);
  write_out(false);
}

DriverClient::Answer DriverClient::request(uint8_t op, uint16_t arg) {
  if (lost_) return {};
  if (line_fd_.valid()) write_line();
  else frame_pending();
  std::vector<uint8_t> payload{op};
  wire::put16(payload, arg);
  wire::append_frame(out_, Msg::Request, payload);
  got_reply_ = false;
  if (!write_out(true)) return {};
  read_socket();
  while (!got_reply_ && !lost_) {
    if (!wait_readable(kAnswerTimeoutMs)) {
      mark_lost();
      break;
    }
    read_socket();
  }
  return got_reply_ ? reply_ : Answer{};
}

void DriverClient::hand_back_unread() {
  if (lost_ || rx_.empty()) return;
  std::vector<uint8_t> unread;
  unread.reserve(rx_.size());
  while (!rx_.empty()) unread.push_back(rx_.pop());
  rx_out_ = rx_in_;
  apply_carrier_marks();
  // The daemon puts each piece in front of its queue, so the last piece goes first.
  size_t end = unread.size();
  while (end > 0) {
    const size_t start = end > wire::kMaxPayload ? end - wire::kMaxPayload : 0;
    wire::append_frame(out_, Msg::GiveBack, std::span<const uint8_t>(unread.data() + start, end - start));
    end = start;
  }
  write_out(true);
}

void DriverClient::remote_shell_mode(bool on) { setting(static_cast<uint8_t>(Op::RemoteShellMode), on ? 0xFFFF : 0); }

uint8_t DriverClient::receive_ready() {
  if (rx_.empty()) {
    maybe_read_line();
    maybe_read();
  }
  maybe_take_line();
  if (!rx_.empty()) {
    if (gate_) gate_->activity();
    return 1;
  }
  rx_wanted_ = true;
  if (gate_) gate_->empty_poll(platform::PollSite::Receive);
  return 0;
}

uint8_t DriverClient::receive_byte() {
  if (rx_.empty()) return 0;
  const uint8_t b = rx_.pop();
  ++rx_out_;
  // Room is granted as the program reads, so the daemon keeps sending while the ring drains.
  if (!line_fd_.valid() && rx_.room() >= granted_ + kLineReserve + kRoomGrain) grant_room();
  return b;
}

size_t DriverClient::receive_bytes(std::span<uint8_t> out) {
  if (receive_ready() == 0) return 0;
  size_t most = out.size();
  // Up to the next carrier change: the program's carrier watch sees it after the bytes before it.
  apply_carrier_marks();
  if (!carrier_marks_.empty()) most = std::min<uint64_t>(most, carrier_marks_.front().after - rx_out_);
  const size_t got = rx_.pop_into(out.first(most));
  rx_out_ += got;
  if (!line_fd_.valid() && rx_.room() >= granted_ + kLineReserve + kRoomGrain) grant_room();
  return got;
}

uint8_t DriverClient::transmit_ready() {
  // Without a daemon the bytes go nowhere; holding the sender for ever would hang the program.
  if (lost_) return 1;
  maybe_take_line();
  if (line_fd_.valid()) {
    if (line_room() == 0) write_line();
    if (line_room() > 0) {
      if (gate_) gate_->activity();
      return 1;
    }
    credit_wanted_ = true;
    if (gate_) {
      // A serial line's kernel queue drains at the bit rate, which no descriptor reports.
      if (pending_.empty()) gate_->wake_at(platform::WakeSlot::Driver, gate_->clock().monotonic_ns() + kQueueLookNs);
      gate_->empty_poll(platform::PollSite::Transmit);
    }
    return 0;
  }
  if (credit_ == 0) {
    flush();
    read_socket();
  }
  if (credit_ > 0) {
    if (gate_) gate_->activity();
    return 1;
  }
  credit_wanted_ = true;
  if (gate_) gate_->empty_poll(platform::PollSite::Transmit);
  return 0;
}

void DriverClient::send_byte(uint8_t byte) {
  if (lost_) return;
  if (pending_.empty()) pending_since_ns_ = mono_ns();
  pending_.push_back(byte);
  if (!line_fd_.valid() && credit_ > 0) --credit_;
  if (pending_.size() >= kBatchSize) flush();
}

size_t DriverClient::transmit_room() {
  if (!transmit_ready()) return 0;
  if (lost_) return SIZE_MAX;
  return line_fd_.valid() ? line_room() : credit_;
}

void DriverClient::send_bytes(std::span<const uint8_t> bytes) {
  if (lost_) return;
  if (pending_.empty()) pending_since_ns_ = mono_ns();
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (!line_fd_.valid()) credit_ -= static_cast<uint32_t>(std::min<size_t>(credit_, bytes.size()));
  if (pending_.size() >= kBatchSize) flush();
}

uint8_t DriverClient::select_port(uint16_t comm_port) {
  // The line held now is let go of; the daemon takes it back as it selects.
  drop_line();
  const Answer a = request(static_cast<uint8_t>(Op::SelectPort), comm_port);
  notice_ = a.al == 0 ? "No Device Present: (COM" + std::to_string(comm_port + 1) + ":)" : std::string();
  line_wanted_ = !printer_only_;
  ask_gap_ns_ = kAskFirstNs;
  take_line();
  return a.al;
}

void DriverClient::set_bit_rate(uint8_t index) { setting(static_cast<uint8_t>(Op::SetBitRate), index); }
void DriverClient::set_parity(uint8_t index) { setting(static_cast<uint8_t>(Op::SetParity), index); }
void DriverClient::set_word_length(uint8_t index) { setting(static_cast<uint8_t>(Op::SetWordLength), index); }
void DriverClient::set_stop_bits(uint8_t index) { setting(static_cast<uint8_t>(Op::SetStopBits), index); }
void DriverClient::send_break() {
  // The daemon times the break after what was sent before it, and holds what comes after it;
  // the line is asked for again once the break is over.
  drop_line();
  setting(static_cast<uint8_t>(Op::SendBreak), 0);
}
void DriverClient::set_dtr(bool raise) { setting(static_cast<uint8_t>(Op::SetDtr), raise ? 1 : 0); }

void DriverClient::set_ansi_terminal(bool on, bool utf8) {
  const uint16_t arg = (on ? wire::kAnsiTerminalOn : 0) | (on && utf8 ? wire::kAnsiTerminalUtf8 : 0);
  setting(static_cast<uint8_t>(Op::AnsiTerminal), arg);
}

void DriverClient::flush_receive() {
  if (line_fd_.valid()) discard_line_input();
  rx_.clear();
  rx_out_ = rx_in_;
  apply_carrier_marks();
  if (lost_) return;
  ++flush_seq_;
  frame_pending();
  std::vector<uint8_t> payload;
  wire::put32(payload, flush_seq_);
  wire::append_frame(out_, Msg::Flush, payload);
  write_out(false);
}

uint8_t DriverClient::carrier_detect() {
  maybe_read();
  apply_carrier_marks();
  return lost_ ? 0 : carrier_;
}

CallLength DriverClient::call_clock(uint8_t function) {
  if (function == kChildStarts) {
    // The pushes stop and every unread byte is back in the daemon's queue before the call that
    // lets a child in: the daemon takes the frames in order, so no child is served before them.
    // The line itself goes back first: the daemon reads on from where this program stopped.
    drop_line();
    line_wanted_ = false;
    request(static_cast<uint8_t>(Op::Hold), 0);
    hand_back_unread();
  }
  const Answer a = request(static_cast<uint8_t>(Op::CallClock), function);
  if (function == kChildEnded && !printer_only_) {
    line_wanted_ = true;
    ask_gap_ns_ = kAskFirstNs;
    take_line();
  }
  if (function != kCallEnd) return {};
  return CallLength{a.ah, a.dh, a.al};
}

uint8_t DriverClient::printer_byte(uint8_t byte) { return request(static_cast<uint8_t>(Op::PrinterByte), byte).al; }
uint8_t DriverClient::printer_ready() { return request(static_cast<uint8_t>(Op::PrinterReady), 0).al; }
uint8_t DriverClient::modem_check_status() { return request(static_cast<uint8_t>(Op::ModemCheckStatus), 0).al; }

}  // namespace quorin::driver
