// A bounded FIFO of bytes: the queues between line, daemon and client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorin::driver {

class ByteRing {
 public:
  explicit ByteRing(size_t capacity) : buf_(capacity) {}

  size_t size() const { return size_; }
  size_t capacity() const { return buf_.size(); }
  size_t room() const { return buf_.size() - size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == buf_.size(); }

  // Appends as much of `bytes` as fits; returns how many were taken.
  size_t push(std::span<const uint8_t> bytes);
  // Puts bytes back in front of the queue (a hand-over returns unread bytes); returns how many fit.
  size_t push_front(std::span<const uint8_t> bytes);
  uint8_t pop();
  // Takes up to out.size() bytes from the front; returns how many.
  size_t pop_into(std::span<uint8_t> out);
  // The first contiguous run of queued bytes, to hand to write(2) without copying.
  std::span<const uint8_t> front_run() const;
  // Free contiguous space at the back, to hand to read(2); commit() what was filled.
  std::span<uint8_t> back_space();
  void commit(size_t n) { size_ += n; }
  void drop(size_t n);
  void clear() { head_ = 0; size_ = 0; }

 private:
  std::vector<uint8_t> buf_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace quorin::driver
