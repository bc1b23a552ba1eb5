// System-call helpers the line backends share (with platform's owned descriptor and EINTR retry):
// moving bytes between a non-blocking descriptor and a byte queue.
#pragma once

#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "driver/common/byte_ring.h"
#include "platform/unique_fd.h"

namespace quorin::driver {

using platform::retry_eintr;
using platform::UniqueFd;

// Both ends of a pipe, each owned.
struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};
// A new pipe made with pipe2's `flags`; both ends invalid, with errno set, when it cannot be made.
PipeEnds open_pipe(int flags);

// The text of an errno value, e.g. "Connection refused".
std::string errno_text(int err);

// The events poll reported for `fd`, or 0 when it was not watched this turn.
short revents_of(const std::vector<pollfd>& fds, int fd);

enum class IoEnd { More, WouldBlock, Closed, Failed };
struct IoResult {
  size_t bytes = 0;
  IoEnd end = IoEnd::More;  // More: stopped because the queue (or the limit) ran out
  int error = 0;            // errno when Failed
};

// Reads until the descriptor has nothing more (a short read or EAGAIN: WouldBlock), reports end
// of file or an error, or `rx` is full.
IoResult read_into(int fd, ByteRing& rx);
// Writes at most `limit` bytes of `tx` until the descriptor would block; sent bytes leave `tx`.
// `socket` sends with MSG_NOSIGNAL so a closed peer gives EPIPE, not a signal.
IoResult write_from(int fd, ByteRing& tx, size_t limit, bool socket = false);

// Sets up a TCP call's socket: small writes go at once (the line is interactive), and urgent
// data stays in the stream, so a telnet Synch's IAC DM arrives whole and no byte goes missing.
void set_call_socket(int fd);

// Has the call's socket acknowledge what it received at once: a host whose socket delays its
// small writes (Nagle, as socat and many servers leave it) holds its answer after a burst, such as
// the prompt after a Ctrl-C, until the burst is acknowledged, and a delayed acknowledgement costs
// 40 ms. The kernel leaves quick acknowledgement by itself, so this is asked again after each read.
void ack_at_once(int fd);

// Sets a bit rate that has no Bnnn constant (450) on a terminal already set up by tcsetattr;
// false with errno set when the driver refuses it.
bool set_custom_bit_rate(int fd, unsigned rate);

}  // namespace quorin::driver
