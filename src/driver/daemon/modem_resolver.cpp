/*
 * Turns a host name and port into socket addresses, either on the calling thread or behind a
 * descriptor the daemon can poll. A lookup fills a block shared between the caller's handle and a
 * detached worker: the worker stores the answer, marks it done and signals the eventfd, after
 * which the handle gives the answer out once. Numeric hosts and a thread that cannot start take
 * the same path with the answer filled in beforehand, so callers handle one case.
 */
#include "driver/daemon/modem_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "driver/daemon/line_io.h"

namespace quorin::driver::modem {
namespace {

// An eventfd takes an eight-byte integer and adds it to its counter; a counter above zero makes
// the descriptor poll as readable.
void signal_ready(int fd) {
  const uint64_t one = 1;
  if (retry_eintr([&] { return ::write(fd, &one, sizeof one); }) < 0) {
    // The counter cannot overflow with one write per lookup.
  }
}

// What the worker and the loop share; whichever lets go last closes the descriptor.
struct Shared {
  std::mutex mutex;
  bool done = false;
  Resolution answer;
  UniqueFd ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

class ThreadLookup final : public Lookup {
 public:
  explicit ThreadLookup(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  int fd() const override { return shared_->ready.get(); }
  // Nothing here reads the eventfd, so the descriptor stays readable after the answer is taken;
  // `taken_` keeps a second call from returning the moved-out answer.
  std::optional<Resolution> take() override {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done || taken_) return std::nullopt;
    taken_ = true;
    return std::move(shared_->answer);
  }

 private:
  std::shared_ptr<Shared> shared_;
  bool taken_ = false;
};


class SystemResolver final : public Resolver {
 public:
  std::unique_ptr<Lookup> lookup(const std::string& host, uint16_t port) override {
    auto shared = std::make_shared<Shared>();
    // No worker exists on this path, so the shared block is filled without the lock.
    if (auto numeric = numeric_address(host, port)) {
      shared->answer.addresses.push_back(*numeric);
      shared->done = true;
      signal_ready(shared->ready.get());
      return std::make_unique<ThreadLookup>(shared);
    }
    try {
      // The lambda holds its own reference to the shared block, so a lookup dropped early leaves
      // the worker a valid place to write.
      std::thread([shared, host, port] {
        // Resolving before taking the lock keeps take() from waiting on a slow name server.
        Resolution r = resolve_now(host, port);
        std::lock_guard lock(shared->mutex);
        shared->answer = std::move(r);
        shared->done = true;
        signal_ready(shared->ready.get());
      }).detach();
    } catch (const std::system_error& e) {
      shared->answer.error = e.what();
      shared->done = true;
      signal_ready(shared->ready.get());
    }
    return std::make_unique<ThreadLookup>(shared);
  }
};

}  // namespace

std::optional<Address> numeric_address(const std::string& host, uint16_t port) {
  Address a;
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&a.addr, &v4, sizeof v4);
    a.len = sizeof v4;
    a.family = AF_INET;
    return a;
  }
  sockaddr_in6 v6{};
  // inet_pton takes no scope suffix, so "fe80::1%eth0" yields nothing here and goes through
  // getaddrinfo instead.
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&a.addr, &v6, sizeof v6);
    a.len = sizeof v6;
    a.family = AF_INET6;
    return a;
  }
  return std::nullopt;
}

std::shared_ptr<Resolver> system_resolver() { return std::make_shared<SystemResolver>(); }

namespace {

Resolution resolve_with_flags(const std::string& host, uint16_t port, int flags) {
  Resolution r;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  // Passing the port as the service, 23 as "23", makes getaddrinfo store it in each address in
  // network order.
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // With EAI_SYSTEM the cause is in errno, not in the return code.
    r.error = rc == EAI_SYSTEM ? errno_text(errno) : ::gai_strerror(rc);
    return r;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
    address.len = a->ai_addrlen;
    address.family = a->ai_family;
    r.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (r.addresses.empty()) r.error = "no address";
  return r;
}

}  // namespace

Resolution resolve_now(const std::string& host, uint16_t port) { return resolve_with_flags(host, port, 0); }

Resolution resolve_to_listen(const std::string& host, uint16_t port) {
  return resolve_with_flags(host, port, AI_PASSIVE);
}

}  // namespace quorin::driver::modem
