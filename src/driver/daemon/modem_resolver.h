// Name resolution for the modem's dials, kept off the daemon's loop: a lookup reports through a
// descriptor that turns readable when its answer is there. Tests put in a resolver of their own.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorin::driver::modem {

struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0;
};

struct Resolution {
  std::vector<Address> addresses;  // empty: the name does not resolve
  std::string error;               // why, for the status
};

class Lookup {
 public:
  virtual ~Lookup() = default;
  // Readable (POLLIN) once take() has the answer.
  virtual int fd() const = 0;
  // The answer, once; nothing while it is still being looked up.
  virtual std::optional<Resolution> take() = 0;
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Starts looking `host` up for TCP `port`. Dropping the lookup abandons it.
  virtual std::unique_ptr<Lookup> lookup(const std::string& host, uint16_t port) = 0;
};

// getaddrinfo for TCP `port` at once, on the calling thread: for a line set up at start.
Resolution resolve_now(const std::string& host, uint16_t port);
// The same for the addresses to listen on (AI_PASSIVE).
Resolution resolve_to_listen(const std::string& host, uint16_t port);

// getaddrinfo on a worker thread per lookup (numeric addresses are answered at once).
std::shared_ptr<Resolver> system_resolver();

// A numeric IPv4 or IPv6 address, when `host` is one.
std::optional<Address> numeric_address(const std::string& host, uint16_t port);

}  // namespace quorin::driver::modem
