// A scripted caller on a TCP socket: it connects to a modem's listen= port, waits for the host's
// texts and types its answers; the socket can be handed to another program (lrzsz) for a while.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

namespace quorin::test {

class SocketCaller {
 public:
  SocketCaller() = default;
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;
  ~SocketCaller() { hang_up(); }

  // Connects to 127.0.0.1:port, trying again for up to `seconds` while nobody listens yet.
  bool dial(int port, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      hang_up();
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        closed_ = false;
        forget();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    hang_up();
    return false;
  }
  // Takes a connected socket (one end of a pair) as its line, and closes it in the end.
  void adopt(int fd) {
    hang_up();
    fd_ = fd;
    closed_ = false;
    forget();
  }
  void hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // Reads until `text` came after the last text waited for; false when the time ran out or the
  // host hung up first.
  bool wait_for(const std::string& text, double seconds = 30.0) { return wait_for_any({text}, seconds) == 0; }
  // The same for whichever of `texts` comes first: its index, or -1.
  int wait_for_any(std::initializer_list<std::string> texts, double seconds = 30.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      size_t first = std::string::npos, length = 0;
      int which = -1, index = 0;
      for (const std::string& text : texts) {
        const size_t at = heard_.find(text, from_);
        if (at < first) {
          first = at;
          length = text.size();
          which = index;
        }
        ++index;
      }
      if (which >= 0) {
        from_ = first + length;
        return which;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return -1;
    }
  }
  // True once the host has closed the connection within `seconds`.
  bool hung_up_by_host(double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!read_some(static_cast<int>(left.count()))) return closed_;
    }
  }
  void type(const std::string& keys) {
    size_t at = 0;
    while (at < keys.size()) {
      const ssize_t n = send(fd_, keys.data() + at, keys.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // The login up to the command prompt.
  bool log_in(const std::string& id, const std::string& password, double seconds = 30.0) {
    if (!wait_for("User ID:  ", seconds)) return false;
    type(id + "\r");
    if (!wait_for("Password: ", seconds)) return false;
    type(password + "\r");
    return wait_for("Remote command: ", seconds);
  }
  // Everything heard so far, for a failure message.
  const std::string& heard() const { return heard_; }
  // Forgets what was heard (a long series of calls on one caller).
  void forget() {
    heard_.clear();
    from_ = 0;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    heard_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::string heard_;
  size_t from_ = 0;
};

}  // namespace quorin::test
