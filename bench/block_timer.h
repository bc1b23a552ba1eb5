// A pass-through tap's view of an XMODEM-CRC transfer: when the data phase began and ended and
// how each side answered the other, for the benchmarks that compare quorin with lrzsz.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "support/line_relay.h"

namespace quorin::bench {

using Clock = std::chrono::steady_clock;
using platform::ascii::kEot;
using platform::ascii::kSoh;
constexpr size_t kCrcBlockLength = 133;  // SOH, number, complement, 128 data bytes, CRC high and low

inline double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Watches the sender's direction for CRC blocks: the time the first SOH passed, the time an EOT
// came where a block would start, and how many blocks went by.
class BlockTimer {
 public:
  explicit BlockTimer(int sender_side) : sender_side_(sender_side) {}
  test::LineRelay::Tap tap() {
    return [this](int from, const uint8_t* bytes, size_t count, Clock::time_point when) {
      std::lock_guard lock(mutex_);
      if (from != sender_side_) {
        // The receiver's answer: how long after the block's last byte it came.
        if (block_end_ != Clock::time_point{}) receiver_turns_.push_back(seconds(block_end_, when));
        block_end_ = {};
        answer_ = when;
        return;
      }
      for (size_t i = 0; i < count; ++i) {
        if (in_block_ > 0) {
          if (--in_block_ == 0) block_end_ = when;
          continue;
        }
        if (bytes[i] == kSoh) {
          if (blocks_ == 0) first_ = when;
          if (answer_ != Clock::time_point{}) sender_turns_.push_back(seconds(answer_, when));
          answer_ = {};
          ++blocks_;
          in_block_ = kCrcBlockLength - 1;
        } else if (bytes[i] == kEot && blocks_ > 0 && eot_ == Clock::time_point{}) {
          eot_ = when;
        }
      }
    };
  }
  // The time each side took to answer the other, in microseconds: the sender from the
  // receiver's ACK to its next block, the receiver from a block's last byte to its ACK.
  std::string turnarounds() {
    std::lock_guard lock(mutex_);
    char text[280];
    std::snprintf(text, sizeof text,
                  "turnaround median/mean/99th/longest: sender %.0f/%.0f/%.0f/%.0f us, receiver %.0f/%.0f/%.0f/%.0f us",
                  percentile_us(sender_turns_, 0.5), mean_us(sender_turns_), percentile_us(sender_turns_, 0.99),
                  percentile_us(sender_turns_, 1.0), percentile_us(receiver_turns_, 0.5), mean_us(receiver_turns_),
                  percentile_us(receiver_turns_, 0.99), percentile_us(receiver_turns_, 1.0));
    return text;
  }
  // Blocks a second over the data phase; 0 when it was not seen whole.
  double rate() {
    std::lock_guard lock(mutex_);
    if (blocks_ == 0 || eot_ == Clock::time_point{}) return 0;
    return static_cast<double>(blocks_) / seconds(first_, eot_);
  }
  size_t blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

 private:
  int sender_side_;
  static double mean_us(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size()) * 1e6;
  }
  // The turnaround that `fraction` of them do not exceed (0.5: the median).
  static double percentile_us(std::vector<double>& v, double fraction) {
    if (v.empty()) return 0;
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(fraction * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
    return v[at] * 1e6;
  }
  std::mutex mutex_;
  size_t in_block_ = 0, blocks_ = 0;
  Clock::time_point first_{}, eot_{}, block_end_{}, answer_{};
  std::vector<double> sender_turns_, receiver_turns_;
};

}  // namespace quorin::bench
