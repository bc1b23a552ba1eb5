#include "driver/common/byte_ring.h"

#include <algorithm>

namespace quorin::driver {

size_t ByteRing::push(std::span<const uint8_t> bytes) {
  size_t taken = 0;
  while (taken < bytes.size() && !full()) {
    auto space = back_space();
    const size_t n = std::min(space.size(), bytes.size() - taken);
    std::copy_n(bytes.data() + taken, n, space.data());
    commit(n);
    taken += n;
  }
  return taken;
}

size_t ByteRing::push_front(std::span<const uint8_t> bytes) {
  const size_t n = std::min(bytes.size(), room());
  // Keep the last n bytes given: they sit right before what is queued.
  for (size_t i = 0; i < n; ++i) {
    // Adding the buffer size first keeps the unsigned index from passing below zero: with 8 slots,
    // 0 steps back to 7.
    head_ = (head_ + buf_.size() - 1) % buf_.size();
    buf_[head_] = bytes[n - 1 - i];
  }
  size_ += n;
  return n;
}

uint8_t ByteRing::pop() {
  const uint8_t b = buf_[head_];
  head_ = (head_ + 1) % buf_.size();
  --size_;
  return b;
}

size_t ByteRing::pop_into(std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size() && size_ > 0) {
    const std::span<const uint8_t> run = front_run();
    const size_t n = std::min(run.size(), out.size() - got);
    std::copy_n(run.data(), n, out.data() + got);
    got += n;
    drop(n);
  }
  return got;
}

std::span<const uint8_t> ByteRing::front_run() const {
  const size_t n = std::min(size_, buf_.size() - head_);
  return {buf_.data() + head_, n};
}

std::span<uint8_t> ByteRing::back_space() {
  if (full()) return {};
  const size_t tail = (head_ + size_) % buf_.size();
  // With 8 slots, head_ 6 and 4 bytes queued, tail is 2 and the free run is the 4 slots up to
  // head_.
  const size_t n = tail >= head_ ? buf_.size() - tail : head_ - tail;
  return {buf_.data() + tail, std::min(n, room())};
}

void ByteRing::drop(size_t n) {
  n = std::min(n, size_);
  head_ = (head_ + n) % buf_.size();
  size_ -= n;
  if (size_ == 0) head_ = 0;
}

}  // namespace quorin::driver
