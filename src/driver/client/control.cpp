#include "driver/client/control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "driver/common/protocol.h"
#include "driver/common/socket_path.h"
#include "platform/unique_fd.h"

namespace quorin::driver {

namespace {

// Limits each wait for more data, not the whole exchange.
constexpr int kTimeoutMs = 3000;

platform::UniqueFd connect_daemon(std::string& error) {
  if (!socket_folder_is_private(error)) {
    error = "quorincom is not resident (" + error + ")";
    return {};
  }
  const std::string path = socket_path();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    error = "socket path too long: " + path;
    return {};
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    error = "quorincom is not resident (" + path + ": " + std::strerror(errno) + ")";
    return {};
  }
  return fd;
}

// Sends one frame and returns the text of the first StatusText frame that answers it.
bool ask(wire::Msg msg, std::string& text, std::string& error) {
  const platform::UniqueFd fd = connect_daemon(error);
  if (!fd.valid()) return false;
  std::vector<uint8_t> out;
  wire::append_frame(out, msg, std::string_view{});
  if (platform::retry_eintr([&] { return send(fd.get(), out.data(), out.size(), MSG_NOSIGNAL); }) !=
      static_cast<ssize_t>(out.size())) {
    error = "quorincom did not take the request";
    return false;
  }
  std::vector<uint8_t> in;
  for (;;) {
    pollfd p{fd.get(), POLLIN, 0};
    if (platform::retry_eintr([&] { return poll(&p, 1, kTimeoutMs); }) <= 0) break;
    uint8_t buf[4096];
    const ssize_t n = platform::retry_eintr([&] { return recv(fd.get(), buf, sizeof(buf), 0); });
    if (n <= 0) break;
    in.insert(in.end(), buf, buf + n);
    size_t at = 0;
    for (;;) {
      size_t used = 0;
      bool bad = false;
      auto frame = wire::take_frame(std::span<const uint8_t>(in).subspan(at), used, bad);
      if (!frame) break;
      at += used;
      if (frame->type == wire::Msg::StatusText) {
        text.assign(frame->payload.begin(), frame->payload.end());
        return true;
      }
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
  }
  error = "quorincom did not answer";
  return false;
}

}  // namespace

bool query_status(std::string& text, std::string& error) { return ask(wire::Msg::Status, text, error); }

bool request_unload(std::string& error) {
  std::string text;
  if (!ask(wire::Msg::Unload, text, error)) return false;
  // The daemon removes its socket as it ends; wait for that so a new one can start at once.
  const std::string path = socket_path();
  // Gives up after 300 waits of 10 ms, about 3 seconds; the result is true either way, since the
  // daemon has answered.
  for (int i = 0; i < 300 && access(path.c_str(), F_OK) == 0; ++i) usleep(10'000);
  return true;
}

}  // namespace quorin::driver
