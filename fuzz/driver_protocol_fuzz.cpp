// The driver's socket protocol, from the daemon's side: bytes from a client, into a real quorincom
// daemon (its COM1 a pseudo-terminal: the modem emulator would look up the names it is told to
// dial, which a fuzzer must not send out) over its unix socket. The first input byte chooses raw
// bytes (any framing at all, then the client closes) or whole frames of the input's choosing
// followed by a Flush. Whatever a client sends, every frame the daemon sends back is well formed,
// of a type the daemon sends and of that type's size; a Reply answers a Request that was made;
// whole frames are always answered (the Flush comes back); and the daemon goes on serving the
// next program. The frame reader itself must account for every byte it takes.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/common/protocol.h"
#include "driver/common/socket_path.h"
#include "driver/daemon/daemon.h"
#include "fuzz_support.h"

namespace {

using namespace quorin;
using namespace quorin::driver;
using wire::Msg;

constexpr int kAnswerWaitMs = 5000;
constexpr int kPollSliceMs = 20;
constexpr uint32_t kSentinel = 0x51554F52;
// The room the next program grants for received bytes, and how many message types a client has.
constexpr uint32_t kNextProgramRoom = 64 * 1024;
constexpr uint8_t kClientMessageTypes = static_cast<uint8_t>(Msg::Room);

// A daemon of its own for one input, serving on a thread.
class LiveDaemon {
 public:
  LiveDaemon() {
    DaemonOptions options;
    options.lines[0] = "pty";
    daemon_ = std::make_unique<Daemon>(options);
    std::string error;
    if (!daemon_->start(error)) {
      std::fprintf(stderr, "daemon: %s\n", error.c_str());
      std::abort();
    }
    thread_ = std::thread([this] {
      daemon_->run();
      ended_ = true;
    });
  }
  ~LiveDaemon() {
    daemon_->stop();
    // A connection wakes the loop so that it sees the stop.
    const int fd = connect_client();
    thread_.join();
    if (fd >= 0) close(fd);
  }
  bool ended() const { return ended_; }

  static int connect_client() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_path();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

 private:
  std::unique_ptr<Daemon> daemon_;
  std::thread thread_;
  std::atomic<bool> ended_ = false;
};

void send_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the daemon closed: what it sent before still counts
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

// What came back, frame by frame, checked as it arrives; stops at `until` (when given) or at the
// end of the stream. False when neither came in time.
struct Answers {
  std::vector<uint8_t> in;
  bool flushed = false;
  bool welcomed = false;
  std::set<uint8_t> requests;  // the ops the client asked about

  void check_frame(const wire::Frame& f) {
    const auto n = f.payload.size();
    switch (f.type) {
      case Msg::Welcome:
        FUZZ_CHECK(n == 10);
        welcomed = true;
        break;
      case Msg::Carrier:
        FUZZ_CHECK(n == 1 && (f.payload[0] == 0 || f.payload[0] == kCarrierUp));
        break;
      case Msg::Credit:
        FUZZ_CHECK(n == 4);
        break;
      case Msg::Reply:
        FUZZ_CHECK(n == 4 && requests.count(f.payload[0]) == 1);
        break;
      case Msg::Flushed:
        if (n == 4 && wire::get32(f.payload, 0) == kSentinel) flushed = true;
        break;
      case Msg::Received:
        FUZZ_CHECK(n > 0);
        break;
      case Msg::LineFd:
        FUZZ_CHECK(n == 5 && requests.count(static_cast<uint8_t>(wire::Op::TakeLine)) == 1);
        break;
      case Msg::LineBack:
        FUZZ_CHECK(n == 0);
        break;
      case Msg::LineLimit:
        FUZZ_CHECK(n == 4);
        break;
      case Msg::Refused:
      case Msg::StatusText:
        break;
      default:
        FUZZ_CHECK(!"a frame of a type the daemon does not send");
    }
  }

  // A daemon that has ended (an Unload) sends nothing more: that is an end too.
  bool read(int fd, bool until_flushed, const LiveDaemon& daemon) {
    uint8_t buf[8192];
    for (int waited = 0;;) {
      if (until_flushed && flushed) return true;
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, kPollSliceMs);
      // libFuzzer's own timer signal interrupts a wait now and then: that is no end.
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) {
        if (daemon.ended()) return !until_flushed;
        if ((waited += kPollSliceMs) >= kAnswerWaitMs) return false;
        continue;
      }
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return !until_flushed;
      in.insert(in.end(), buf, buf + n);
      size_t at = 0;
      for (;;) {
        size_t used = 0;
        bool bad = false;
        auto frame = wire::take_frame(std::span<const uint8_t>(in).subspan(at), used, bad);
        FUZZ_CHECK(!bad);
        if (!frame) break;
        at += used;
        check_frame(*frame);
      }
      in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
};

// The frame reader alone: each frame accounts for exactly its header and payload, and writing it
// again gives the bytes it came from.
void check_frame_reader(std::span<const uint8_t> bytes) {
  size_t at = 0;
  for (;;) {
    size_t used = 0;
    bool bad = false;
    auto frame = wire::take_frame(bytes.subspan(at), used, bad);
    if (bad || !frame) {
      FUZZ_CHECK(!frame);
      return;
    }
    FUZZ_CHECK(frame->payload.size() <= wire::kMaxPayload);
    FUZZ_CHECK(used == wire::kHeaderSize + frame->payload.size() && at + used <= bytes.size());
    std::vector<uint8_t> again;
    wire::append_frame(again, frame->type, frame->payload);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
    at += used;
  }
}

// Whether the daemon, reading these bytes frame by frame until one is malformed, meets an Unload.
bool holds_unload(std::span<const uint8_t> bytes) {
  size_t at = 0;
  for (;;) {
    size_t used = 0;
    bool bad = false;
    auto frame = wire::take_frame(bytes.subspan(at), used, bad);
    if (bad || !frame) return false;
    if (frame->type == Msg::Unload) return true;
    at += used;
  }
}

void once_per_process() {
  static const bool ready = [] {
    const std::string folder = fuzz::scratch_folder() + "quorincom";
    setenv("QUORINCOM_DIR", folder.c_str(), 1);
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  once_per_process();
  fuzz::Bytes in(data, size);
  const bool raw = (in.take() & 1) != 0;
  check_frame_reader(in.rest());

  LiveDaemon daemon;
  const int fd = LiveDaemon::connect_client();
  FUZZ_CHECK(fd >= 0);
  Answers answers;
  bool unload = false;
  if (raw) {
    send_all(fd, in.rest());
    shutdown(fd, SHUT_WR);
    FUZZ_CHECK(answers.read(fd, false, daemon));
    unload = holds_unload(in.rest());
  } else {
    // Frames: a type (one of the client's, Hello to Room, most of the time), a length byte, the payload.
    std::vector<uint8_t> out;
    while (!in.rest().empty()) {
      const uint8_t pick = in.take();
      const auto type = static_cast<Msg>(pick < 0xF0 ? pick % kClientMessageTypes + 1 : pick);
      const auto payload = in.take(in.take());
      if (type == Msg::Request && !payload.empty()) answers.requests.insert(payload[0]);
      if (type == Msg::Unload) unload = true;
      wire::append_frame(out, type, payload);
    }
    std::vector<uint8_t> seq;
    wire::put32(seq, kSentinel);
    wire::append_frame(out, Msg::Flush, seq);
    send_all(fd, out);
    if (!unload) FUZZ_CHECK(answers.read(fd, true, daemon));
  }
  close(fd);

  // The next program is served as if nothing had happened (once the daemon has seen this one go).
  for (int attempt = 0; !unload; ++attempt) {
    FUZZ_CHECK(attempt < 100);
    const int next = LiveDaemon::connect_client();
    FUZZ_CHECK(next >= 0);
    std::vector<uint8_t> hello;
    wire::put16(hello, wire::kProtocolVersion);
    wire::put32(hello, static_cast<uint32_t>(getpid()));
    wire::put32(hello, kNextProgramRoom);
    std::vector<uint8_t> out;
    wire::append_frame(out, Msg::Hello, hello);
    std::vector<uint8_t> seq;
    wire::put32(seq, kSentinel);
    wire::append_frame(out, Msg::Flush, seq);
    send_all(next, out);
    // Until the daemon has seen the last program go, a new one may be refused and closed.
    Answers second;
    const bool answered = second.read(next, true, daemon);
    close(next);
    if (second.welcomed) {
      FUZZ_CHECK(answered);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}
