// A bench's verdict: QUORIN and its peer measured alternately, round after round in one process,
// each round giving one ratio (better than the peer above 1); the median of the rounds against
// the target, with the lowest and highest round beside it, so one busy moment neither makes nor
// breaks the figure. Every bench prints its verdict as one "verdict:" line, which scripts/bench.sh
// gathers into its table, and exits 1 when the median misses the target.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorin::bench {

// At least five rounds; QUORIN_BENCH_ROUNDS asks for more.
inline int bench_rounds() {
  const char* asked = std::getenv("QUORIN_BENCH_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : 0;
  return std::max(5, rounds);
}

class RatioSeries {
 public:
  explicit RatioSeries(std::string name) : name_(std::move(name)) {}

  // One round: QUORIN's figure over the peer's where more is better (rates) ...
  void add_rates(double ours, double peer) { add(peer > 0 ? ours / peer : 0.0); }
  // ... or the peer's over QUORIN's where less is better (times).
  void add_times(double ours, double peer) { add(ours > 0 ? peer / ours : 0.0); }
  void add(double ratio) { ratios_.push_back(ratio); }

  double median() const {
    if (ratios_.empty()) return 0.0;
    std::vector<double> sorted = ratios_;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  }
  double lowest() const { return ratios_.empty() ? 0.0 : *std::min_element(ratios_.begin(), ratios_.end()); }
  double highest() const { return ratios_.empty() ? 0.0 : *std::max_element(ratios_.begin(), ratios_.end()); }

  // Prints the verdict line; the exit status: 0 when the median meets `target`.
  int verdict(double target) const {
    const double m = median();
    const bool met = !ratios_.empty() && m >= target;
    std::printf("verdict: %s median %.2f (%.2f-%.2f over %zu rounds), target >= %.2f: %s\n", name_.c_str(), m,
                lowest(), highest(), ratios_.size(), target, met ? "met" : "MISSED");
    return met ? 0 : 1;
  }

 private:
  std::string name_;
  std::vector<double> ratios_;
};

// A figure with a limit of its own rather than a peer (CPU while idle, a reaction time): the same
// verdict line, met when the figure stays under the limit.
inline int verdict_below(const char* name, double figure, double limit, const char* unit) {
  const bool met = figure < limit;
  std::printf("verdict: %s %.3f %s, target < %.3f %s: %s\n", name, figure, unit, limit, unit, met ? "met" : "MISSED");
  return met ? 0 : 1;
}

// The status of several verdicts: 1 when any missed.
inline int worst(std::initializer_list<int> statuses) {
  return std::any_of(statuses.begin(), statuses.end(), [](int s) { return s != 0; }) ? 1 : 0;
}

}  // namespace quorin::bench
