#include "driver/daemon/daemon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/common/protocol.h"
#include "driver/common/socket_path.h"
#include "driver/driver.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace quorin::driver {

namespace {

using wire::Msg;
using wire::Op;

// Bounds one read_client call. It is tested before each recv of up to 16 KiB, so the buffer can
// end somewhat above it.
constexpr size_t kClientInLimit = 64 * 1024;
// At this much unsent output push_to_active stops framing received bytes. The rest stays in the
// port's queue, where a flush or a hand-over still reaches it.
constexpr size_t kClientOutLimit = 32 * 1024;
// Credit is granted in pieces of at least this much, so a fast sender is not answered byte by byte.
constexpr size_t kCreditGrain = 1024;
// A client never grants more room than this, so a bad grant cannot overflow the count.
constexpr uint32_t kRoomLimit = 1u << 30;
// The BIOS printer status: selected, not busy.
constexpr uint8_t kPrinterOk = 0x90;

void put_reply(std::vector<uint8_t>& out, uint8_t op, uint8_t al, uint8_t ah = 0, uint8_t dh = 0) {
  const uint8_t payload[] = {op, al, ah, dh};
  wire::append_frame(out, Msg::Reply, payload);
}

}  // namespace

// printer_ reads options_, not the moved-from parameter, so options_ has to be declared before
// printer_.
Daemon::Daemon(DaemonOptions options) : options_(std::move(options)), printer_(options_.printer) {}

Daemon::~Daemon() {
  conns_.clear();
  if (listen_.valid()) {
    listen_.reset();
    unlink(socket_path_.c_str());
  }
}

void Daemon::stop() {
  running_ = false;
  if (wake_.write.valid()) {
    const uint8_t byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_.write.get(), &byte, 1);
  }
}

uint64_t Daemon::now_ns() const { return platform::monotonic_now_ns(); }

bool Daemon::same_device_twice(std::string& error) const {
  std::vector<std::pair<std::filesystem::path, size_t>> seen;
  for (size_t i = 0; i < ports_.size(); ++i) {
    if (!options_.lines[i].starts_with("tty:")) continue;
    std::error_code ec;
    // Links are resolved, so a link to /dev/ttyS0 and /dev/ttyS0 itself compare equal. The weak
    // form also accepts a path whose last part does not exist. The 4 skips "tty:".
    const std::filesystem::path device = std::filesystem::weakly_canonical(options_.lines[i].substr(4), ec);
    for (const auto& [other, port] : seen) {
      if (other == device) {
        error = "COM" + std::to_string(port + 1) + " and COM" + std::to_string(i + 1) + " name the same device " +
                device.string();
        return true;
      }
    }
    seen.emplace_back(device, i);
  }
  return false;
}

bool Daemon::start(std::string& error) {
  if (same_device_twice(error)) return false;
  warnings_.clear();
  for (size_t i = 0; i < ports_.size(); ++i) {
    if (options_.lines[i].empty()) continue;
    std::string why, warning;
    ports_[i].line = make_line(options_.lines[i], why, &warning);
    if (!ports_[i].line) {
      error = "COM" + std::to_string(i + 1) + ": " + why;
      return false;
    }
    if (!warning.empty()) warnings_.push_back("COM" + std::to_string(i + 1) + ": " + warning);
    ports_[i].line->apply(ports_[i].settings);
  }
  if (!prepare_socket_folder(error)) return false;
  socket_path_ = socket_path();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof(addr.sun_path)) {
    error = "socket path too long: " + socket_path_;
    return false;
  }
  std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);

  // A socket that answers belongs to a daemon already resident; one that does not is stale.
  if (UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); probe.valid()) {
    const bool alive = connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    probe.reset();
    if (alive) {
      // Its lines and printer are set only at start: say how to change them.
      error = "quorincom is already resident (" + socket_path_ +
              "); to change its lines or printer, run quorincom --unload, then start it again";
      return false;
    }
  }
  unlink(socket_path_.c_str());

  listen_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listen_.valid() || bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      chmod(socket_path_.c_str(), 0600) != 0 || listen(listen_.get(), 8) != 0) {
    error = "cannot listen on " + socket_path_ + ": " + std::strerror(errno);
    listen_.reset();
    return false;
  }
  wake_ = open_pipe(O_NONBLOCK | O_CLOEXEC);
  if (!wake_.read.valid()) {
    error = std::string("cannot make the stop signal's pipe: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> Daemon::status_lines() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < ports_.size(); ++i) {
    const auto& p = ports_[i];
    std::string s = "COM" + std::to_string(i + 1) + ": " + (p.line ? p.line->status() : "none");
    static constexpr char kParity[] = {'M', 'S', 'E', 'O', 'N'};
    s += " (" + std::to_string(kBitRates[p.settings.bit_rate]) + " " + std::to_string(p.settings.word_length + 5) +
         kParity[p.settings.parity] + std::to_string(p.settings.stop_bits + 1);
    if (p.line && p.line->carrier()) s += ", carrier";
    if (i == current_port_) s += ", selected";
    s += ")";
    lines.push_back(s);
  }
  lines.push_back("printer: " + printer_.describe());
  if (!served_.empty()) {
    const bool holds = ports_[current_port_].holder == served_.back();
    lines.push_back("client: pid " + std::to_string(served_.back()->pid) + (holds ? ", reading the line itself" : ""));
  }
  lines.push_back("pid: " + std::to_string(getpid()));
  return lines;
}

uint8_t Daemon::carrier_value(const Port& p) const { return p.line && p.line->carrier() ? kCarrierUp : 0; }

size_t Daemon::window(const Port& p) const {
  const size_t w = p.line ? p.line->tx_window(p.settings) : kFastLineWindow;
  // The cap keeps queued bytes plus granted credit within what tx can hold.
  return std::min(w, p.tx.capacity());
}

Daemon::Conn* Daemon::active() {
  if (served_.empty()) return nullptr;
  Conn* c = served_.back();
  // Between a parent's kChildStarts and its child's Hello the top of the stack is Waiting, so
  // nobody is active and received bytes stay in the port's queue.
  return c->state == ConnState::Active ? c : nullptr;
}

bool Daemon::is_descendant(pid_t pid, pid_t ancestor) const {
  // Only parents are compared, so a process is not its own descendant. The walk ends at pid 1,
  // after 64 steps, or when a process has gone and its file reads as empty.
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read after the last one: "1234 (my (odd) sh) S 1200" gives state S and parent
    // 1200.
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return false;
    std::istringstream rest(text.substr(close_paren + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ancestor) return true;
    pid = parent;
  }
  return false;
}

void Daemon::accept_clients() {
  for (;;) {
    UniqueFd fd(accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) return;
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || (cred.uid != getuid() && cred.uid != 0))
      continue;
    auto c = std::make_unique<Conn>();
    c->fd = std::move(fd);
    c->pid = cred.pid;
    conns_.push_back(std::move(c));
  }
}

void Daemon::handle_hello(Conn& c, const std::vector<uint8_t>& payload) {
  if (c.state != ConnState::New) return;
  if (payload.size() < 10 || wire::get16(payload, 0) != wire::kProtocolVersion) {
    c.state = ConnState::Refused;
    wire::append_frame(c.out, Msg::Refused, wire::kOtherVersion);
    return;
  }
  c.room = std::min(wire::get32(payload, 6), kRoomLimit);
  if (payload.size() > 10 && (payload[10] & wire::kHelloPrinterOnly) != 0) {
    c.state = ConnState::PrinterOnly;
    welcome(c, 0, 0);
    return;
  }
  bool admit = served_.empty();
  if (!admit) {
    Conn* top = served_.back();
    if (top->handing_over && is_descendant(c.pid, top->pid)) {
      // What the parent gave back must be in the queue before the child reads.
      read_client(*top);
      admit = true;
    }
  }
  if (!admit) {
    c.state = ConnState::Refused;
    wire::append_frame(c.out, Msg::Refused,
                       "quorincom: the line is in use by another program (pid " + std::to_string(served_.back()->pid) +
                           ")");
    return;
  }
  c.state = ConnState::Active;
  served_.push_back(&c);
  Port& p = current();
  const size_t w = window(p);
  c.credit = static_cast<uint32_t>(w - std::min(w, p.tx.size()));
  c.carrier_sent = carrier_value(p);
  welcome(c, static_cast<uint8_t>(c.carrier_sent), c.credit);
}

void Daemon::welcome(Conn& c, uint8_t carrier, uint32_t credit) {
  std::vector<uint8_t> payload;
  wire::put16(payload, driver_signature);
  payload.push_back(static_cast<uint8_t>(current_port_));
  payload.push_back(carrier);
  wire::put32(payload, credit);
  wire::put16(payload, wire::kProtocolVersion);
  wire::append_frame(c.out, Msg::Welcome, payload);
}

void Daemon::handle_setting(Conn& c, uint8_t op, uint16_t arg) {
  if (c.state != ConnState::Active) return;
  Port& p = current();
  const auto index = static_cast<uint8_t>(arg);
  switch (static_cast<Op>(op)) {
    case Op::RemoteShellMode:
      remote_shell_ = arg != 0;
      return;
    case Op::SetBitRate:
      if (index < std::size(kBitRates)) p.settings.bit_rate = index;
      break;
    case Op::SetParity:
      if (index <= 4) p.settings.parity = index;
      break;
    case Op::SetWordLength:
      if (index <= 3) p.settings.word_length = index;
      break;
    case Op::SetStopBits:
      if (index <= 1) p.settings.stop_bits = index;
      break;
    case Op::SetDtr:
      p.dtr = (arg & 1) != 0;
      if (p.line && !p.dtr) p.line->send_before_hang_up(p.tx);
      if (p.line) p.line->set_dtr(p.dtr);
      return;
    case Op::SendBreak:
      take_lines_from(c);  // the client let go of the line to have the break timed here
      if (p.line) p.line->send_break();
      return;
    case Op::AnsiTerminal:
      if (p.line) p.line->set_ansi_terminal((arg & wire::kAnsiTerminalOn) != 0, (arg & wire::kAnsiTerminalUtf8) != 0);
      return;
    default:
      return;
  }
  if (p.line) p.line->apply(p.settings);
  if (p.holder) {
    // A new bit rate moves how much a serial line may queue before a stop from the program acts.
    std::vector<uint8_t> limit;
    wire::put32(limit, static_cast<uint32_t>(window(p)));
    wire::append_frame(p.holder->out, Msg::LineLimit, limit);
  }
}

uint8_t Daemon::hand_line(Conn& c) {
  if (c.state != ConnState::Active || served_.empty() || served_.back() != &c || c.hold) return wire::kLineNotNow;
  Port& p = current();
  if (!p.line || !p.line->can_hand_over()) return wire::kLineStays;
  take_line_back(p, false);
  // What the program sent just before it asked is given its turn at the line now.
  if (!p.tx.empty()) p.line->service({}, p.rx, p.tx, now_ns());
  const int fd = p.line->handover_fd();
  // Every byte the daemon holds reaches the program or the line first, and the carrier the
  // program knows is the line's, so nothing is reordered by the program taking over.
  if (fd < 0 || !p.rx.empty() || !p.tx.empty() || c.carrier_sent != carrier_value(p) || c.pass_fd >= 0)
    return wire::kLineNotNow;
  // What the program still holds unsent when it gives the line back comes over the socket: it
  // has the whole window as credit for that.
  const size_t w = window(p);
  if (c.credit < w) {
    std::vector<uint8_t> credit;
    wire::put32(credit, static_cast<uint32_t>(w - c.credit));
    wire::append_frame(c.out, Msg::Credit, credit);
    c.credit = static_cast<uint32_t>(w);
  }
  std::vector<uint8_t> payload{p.line->handover_flags()};
  wire::put32(payload, static_cast<uint32_t>(w));
  c.pass_fd = fd;
  c.pass_at = c.out.size();
  wire::append_frame(c.out, Msg::LineFd, payload);
  p.holder = &c;
  p.handed_fd = fd;
  p.line->set_handed(true);
  return wire::kLineHanded;
}

void Daemon::take_line_back(Port& p, bool tell) {
  if (!p.holder) return;
  Conn* c = p.holder;
  // A LineFd frame still waiting in a full socket goes without the descriptor: the line's own may
  // be closed by now, its number another's, and the LineBack after it says the line is not held.
  if (c->pass_fd >= 0 && c->pass_fd == p.handed_fd) c->pass_fd = -1;
  p.holder = nullptr;
  p.handed_fd = -1;
  if (p.line) p.line->set_handed(false);
  if (tell && c->fd.valid()) wire::append_frame(c->out, Msg::LineBack, std::span<const uint8_t>());
}

void Daemon::take_lines_from(Conn& c) {
  for (auto& p : ports_)
    if (p.holder == &c) take_line_back(p, false);
}

void Daemon::handle_request(Conn& c, uint8_t op, uint16_t arg) {
  if (c.state == ConnState::PrinterOnly && op != static_cast<uint8_t>(Op::PrinterByte) &&
      op != static_cast<uint8_t>(Op::PrinterReady)) {
    put_reply(c.out, op, 0, 0, 0);  // answered, so the client never waits, but not done
    return;
  }
  if (c.state != ConnState::Active && c.state != ConnState::Waiting && c.state != ConnState::PrinterOnly) return;
  Port& p = current();
  uint8_t al = 0, ah = 0, dh = 0;
  switch (static_cast<Op>(op)) {
    case Op::SelectPort:
      if (arg < ports_.size()) {
        take_lines_from(c);  // the client let go of the line it held before it asked
        current_port_ = arg;
        Port& sel = current();
        // Selecting a port raises DTR, as the PC's port set-up did.
        sel.dtr = true;
        if (sel.line) {
          sel.line->set_dtr(true);
          al = sel.line->present() ? 1 : 0;
        }
        c.carrier_sent = -1;
      }
      break;
    case Op::CallClock:
      switch (arg & 0xFF) {
        case kCallStart:
          p.call_started_ns = now_ns();
          break;
        case kCallEnd:
          if (p.call_started_ns) {
            const uint64_t secs = (now_ns() - *p.call_started_ns) / 1'000'000'000ull;
            p.call_started_ns.reset();
            ah = static_cast<uint8_t>(std::min<uint64_t>(secs / 3600, 255));
            dh = static_cast<uint8_t>(secs / 60 % 60);
            al = static_cast<uint8_t>(secs % 60);
          }
          break;
        case kChildStarts:
          take_lines_from(c);
          c.handing_over = true;
          c.hold = true;
          c.state = ConnState::Waiting;
          break;
        case kChildEnded:
          // What a child gave back as it left must be in the queue before the parent reads on.
          {
            const auto mine = std::find(served_.begin(), served_.end(), &c);
            const std::vector<Conn*> children(mine == served_.end() ? mine : mine + 1, served_.end());
            for (Conn* child : children) read_client(*child);
          }
          // Children still served above this program lose the line to it again.
          while (!served_.empty() && served_.back() != &c) {
            Conn* child = served_.back();
            served_.pop_back();
            child->state = ConnState::Closing;
          }
          c.handing_over = false;
          c.hold = false;
          c.state = ConnState::Active;
          c.carrier_sent = -1;
          break;
        default:
          break;
      }
      break;
    case Op::PrinterByte:
      al = printer_.put(static_cast<uint8_t>(arg)) ? kPrinterOk : 0;
      break;
    case Op::PrinterReady:
      al = printer_.ready() ? kPrinterOk : 0;
      break;
    case Op::ModemCheckStatus:
      al = p.line && p.line->present() ? 1 : 0;
      break;
    case Op::Hold:
      c.hold = true;
      take_lines_from(c);
      break;
    case Op::TakeLine:
      al = hand_line(c);
      break;
    case Op::ReturnLine:
      take_lines_from(c);
      break;
    default:
      break;
  }
  put_reply(c.out, op, al, ah, dh);
}

void Daemon::handle_frame(Conn& c, uint8_t type, const std::vector<uint8_t>& payload) {
  Port& p = current();
  switch (static_cast<Msg>(type)) {
    case Msg::Hello:
      handle_hello(c, payload);
      break;
    case Msg::Room:
      // The sum is made in 64 bits because the old room plus a full 32-bit grant could wrap; it is
      // capped only afterwards.
      if (payload.size() >= 4)
        c.room = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.room} + wire::get32(payload, 0), kRoomLimit));
      break;
    case Msg::Data: {
      if (c.state != ConnState::Active || &c != served_.back()) break;
      // A client that sends beyond its credit loses the excess rather than overrunning the queue.
      const size_t n = std::min<size_t>(payload.size(), c.credit);
      c.credit -= static_cast<uint32_t>(n);
      // With no line present the bytes are dropped but still use up credit. As tx does not grow,
      // push_to_active finds the window free and grants it again.
      if (p.line && p.line->present()) p.tx.push(std::span<const uint8_t>(payload.data(), n));
      break;
    }
    case Msg::Setting:
      if (payload.size() >= 3) handle_setting(c, payload[0], wire::get16(payload, 1));
      break;
    case Msg::Request:
      if (payload.size() >= 3) handle_request(c, payload[0], wire::get16(payload, 1));
      break;
    case Msg::Flush: {
      if (c.state == ConnState::Active) {
        p.rx.clear();
        // The bytes a pending carrier change was waiting behind are gone, so it is due at the next
        // push.
        if (c.carrier_after) c.carrier_after = 0;
      }
      std::vector<uint8_t> seq(payload.begin(), payload.end());
      // This lands behind Received frames already queued for the client, so whatever arrives
      // before it predates the flush.
      wire::append_frame(c.out, Msg::Flushed, seq);
      break;
    }
    case Msg::GiveBack:
      if (c.state == ConnState::Active || c.state == ConnState::Waiting) give_back(p, payload);
      break;
    case Msg::Status: {
      // No state is tested, so status can be asked without a Hello, even while another program has
      // the line.
      std::string text;
      for (const auto& line : status_lines()) text += line + "\n";
      wire::append_frame(c.out, Msg::StatusText, text);
      break;
    }
    case Msg::Unload:
      wire::append_frame(c.out, Msg::StatusText, "quorincom unloaded\n");
      // The round in progress still finishes, and run() tries once more to write after its loop,
      // so the answer can go out.
      running_ = false;
      break;
    default:
      break;
  }
}

void Daemon::give_back(Port& p, const std::vector<uint8_t>& payload) {
  if (p.rx.room() < payload.size()) {
    // The program may hold more unread bytes than the port's queue has room for; the queue
    // grows rather than lose them.
    ByteRing bigger(p.rx.size() + payload.size());
    while (!p.rx.empty()) {
      const auto run = p.rx.front_run();
      // The run points into the old queue, so it is copied before it is dropped. With 900 queued
      // of 1000 and 300 given back, the new queue holds 1200 and ends exactly full.
      bigger.push(run);
      p.rx.drop(run.size());
    }
    p.rx = std::move(bigger);
  }
  p.rx.push_front(payload);
}

void Daemon::read_client(Conn& c) {
  if (!c.fd.valid()) return;
  uint8_t buf[16384];
  bool ended = false;
  while (c.in.size() < kClientInLimit) {
    const ssize_t n = retry_eintr([&] { return recv(c.fd.get(), buf, sizeof(buf), 0); });
    if (n > 0) {
      c.in.insert(c.in.end(), buf, buf + n);
      if (static_cast<size_t>(n) < sizeof(buf)) break;  // drained: no second call to hear EAGAIN
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // What a program sent before it closed (bytes it gives back) still counts.
    ended = true;
    break;
  }
  size_t at = 0;
  for (;;) {
    size_t used = 0;
    bool bad = false;
    auto frame = wire::take_frame(std::span<const uint8_t>(c.in).subspan(at), used, bad);
    if (bad) {
      c.state = ConnState::Closing;
      break;
    }
    if (!frame) break;
    at += used;
    handle_frame(c, static_cast<uint8_t>(frame->type), frame->payload);
  }
  c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
  if (ended) {
    c.state = ConnState::Closing;
    c.out.clear();
    c.out_sent = 0;
    c.pass_fd = -1;
  }
}

void Daemon::push_to_active() {
  Conn* c = active();
  if (!c || c->hold) return;
  Port& p = current();
  const int carrier = carrier_value(p);
  // carrier_after counts the bytes still ahead of a change. If carrier falls with 300 queued and
  // room for 200, it drops to 100 and the change waits for the next grant. A carrier that is back
  // at the reported value first is not reported at all.
  if (carrier == c->carrier_sent) {
    c->carrier_after.reset();
  } else if (!c->carrier_after) {
    // A program that knows no value yet (a port just selected) learns it at once.
    c->carrier_after = c->carrier_sent < 0 ? 0 : p.rx.size();
  }
  while (!p.rx.empty() && c->room > 0 && c->out.size() - c->out_sent < kClientOutLimit) {
    auto run = p.rx.front_run();
    const size_t n = std::min({run.size(), wire::kMaxPayload, size_t{c->room}});
    wire::append_frame(c->out, Msg::Received, run.first(n));
    p.rx.drop(n);
    c->room -= static_cast<uint32_t>(n);
    if (c->carrier_after) *c->carrier_after -= std::min(*c->carrier_after, n);
  }
  // An empty carrier_after does not equal 0, so this runs only for a pending change with no bytes
  // left ahead of it.
  if (c->carrier_after == size_t{0}) {
    const uint8_t v = static_cast<uint8_t>(carrier);
    wire::append_frame(c->out, Msg::Carrier, std::span<const uint8_t>(&v, 1));
    c->carrier_sent = carrier;
    c->carrier_after.reset();
  }
  const size_t w = window(p);
  // Queued bytes and unused credit both claim the window: 4096 less 1500 queued and 1000 credit
  // leaves 1596 to grant. The min keeps the subtraction from wrapping when a port or setting
  // change has shrunk the window.
  const size_t owed = std::min(w, p.tx.size() + c->credit);
  // Half the window is the threshold for windows under 2048; one smaller than kCreditGrain could
  // otherwise never free enough for a grant.
  const size_t avail = w - owed;
  // Granted in pieces, never per block written: a protocol that sends a block and waits for
  // its answer would otherwise be woken by a credit frame before every answer.
  if (avail >= std::min(kCreditGrain, w / 2)) {
    std::vector<uint8_t> payload;
    wire::put32(payload, static_cast<uint32_t>(avail));
    wire::append_frame(c->out, Msg::Credit, payload);
    c->credit += static_cast<uint32_t>(avail);
  }
}

bool Daemon::send_passing_fd(Conn& c) {
  iovec iov{c.out.data() + c.out_sent, c.out.size() - c.out_sent};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cm), &c.pass_fd, sizeof(int));
  const ssize_t n = retry_eintr([&] { return sendmsg(c.fd.get(), &msg, MSG_NOSIGNAL); });
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  c.out_sent += static_cast<size_t>(n);
  c.pass_fd = -1;
  return true;
}

void Daemon::write_client(Conn& c) {
  while (c.fd.valid() && c.out_sent < c.out.size()) {
    if (c.pass_fd >= 0 && c.out_sent == c.pass_at) {
      // The descriptor rides with the first byte of its LineFd frame.
      const size_t before = c.out_sent;
      if (!send_passing_fd(c)) {
        c.state = ConnState::Closing;
        c.out.clear();
        c.out_sent = 0;
        c.pass_fd = -1;
        return;
      }
      if (c.out_sent == before) break;
      continue;
    }
    const size_t end = c.pass_fd >= 0 ? c.pass_at : c.out.size();
    const ssize_t n =
        retry_eintr([&] { return send(c.fd.get(), c.out.data() + c.out_sent, end - c.out_sent, MSG_NOSIGNAL); });
    if (n > 0) {
      c.out_sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    c.state = ConnState::Closing;
    c.out.clear();
    c.out_sent = 0;
    c.pass_fd = -1;
    return;
  }
  if (c.out_sent == c.out.size()) {
    c.out.clear();
    c.out_sent = 0;
  } else if (c.out_sent > 64 * 1024) {
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.out_sent));
    c.pass_at -= std::min(c.pass_at, c.out_sent);
    c.out_sent = 0;
  }
}

void Daemon::close_conn(Conn& c) {
  // A program that ends or dies holding the line leaves it to the daemon, call and all: what it
  // had not read from the descriptor is still in the kernel, and is read from there on.
  take_lines_from(c);
  std::erase(served_, &c);
  c.fd.reset();
}

int Daemon::run() {
  std::vector<pollfd> fds;
  while (running_) {
    fds.clear();
    fds.push_back(pollfd{listen_.get(), POLLIN, 0});
    fds.push_back(pollfd{wake_.read.get(), POLLIN, 0});
    const size_t first_conn = fds.size();
    for (auto& c : conns_) {
      short events = 0;
      if (c->in.size() < kClientInLimit) events |= POLLIN;
      if (c->out_sent < c->out.size()) events |= POLLOUT;
      fds.push_back(pollfd{c->fd.get(), events, 0});
    }
    std::optional<uint64_t> wake;
    for (auto& p : ports_) {
      if (!p.line) continue;
      p.line->collect(fds, p.rx, p.tx);
      if (auto w = p.line->next_wake_ns()) wake = wake ? std::min(*wake, *w) : *w;
    }
    int timeout = -1;
    if (wake) {
      const uint64_t now = now_ns();
      timeout = *wake <= now ? 0 : static_cast<int>(std::min<uint64_t>((*wake - now + 999'999) / 1'000'000, 60'000));
    }
    if (poll_.wait(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;

    // Only the connections that were polled have an entry; one accepted now is read next time
    // round (the entries after them are the lines').
    const size_t polled = conns_.size();
    if (fds[0].revents & POLLIN) accept_clients();
    for (size_t i = 0; i < polled; ++i) {
      if (fds[first_conn + i].revents & (POLLIN | POLLHUP | POLLERR)) read_client(*conns_[i]);
    }
    const uint64_t now = now_ns();
    for (auto& p : ports_) {
      if (p.line) p.line->service(fds, p.rx, p.tx, now);
      // A device that went away (or came back as another descriptor) is no longer the holder's.
      if (p.holder && p.line->handover_fd() != p.handed_fd) take_line_back(p, true);
      // Bytes for a line that is not there go nowhere, so a sender is never stuck.
      if (!p.line || !p.line->present()) p.tx.clear();
    }
    // Push and write until the socket is full or nothing is left, so no received byte waits
    // for an event that will not come.
    for (;;) {
      push_to_active();
      Conn* c = active();
      if (!c) break;
      write_client(*c);
      if (c->hold || c->room == 0 || current().rx.empty() || c->out_sent < c->out.size() || !c->fd.valid()) break;
    }
    for (auto& c : conns_) write_client(*c);
    for (auto& c : conns_) {
      // A refused client is closed once it has its answer; a broken one at once.
      const bool answered = c->state == ConnState::Refused && c->out.empty();
      if (c->state == ConnState::Closing || answered) close_conn(*c);
    }
    std::erase_if(conns_, [](const auto& c) { return !c->fd.valid(); });
  }
  for (auto& c : conns_) write_client(*c);
  return 0;
}

}  // namespace quorin::driver
