// Spots a balance seen before in a sequence of months. The month map
// depends on the balance alone, so the months in between then repeat for
// ever, and their count is a multiple of the period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loan {

// Months whose balances repeat: keeps one balance and the month it was seen,
// renewed at doubling intervals, so a cycle is found within a few of its
// lengths.
class cycle_watch {
public:
  // Returns the period when `balance` was seen before, else 0.
  uint64_t see(int32_t balance, uint64_t month) {
    if (seen_ && balance == saved_ && month > saved_month_) {
      return month - saved_month_;
    }
    if (++count_ >= interval_ || !seen_) {
      saved_ = balance;
      saved_month_ = month;
      seen_ = true;
      count_ = 0;
      interval_ *= 2;
    }
    return 0;
  }

private:
  int32_t saved_ = 0;
  uint64_t saved_month_ = 0;
  uint64_t count_ = 0;
  uint64_t interval_ = 1;
  bool seen_ = false;
};

// For sequences whose cycles may come late and be long: a single saved
// balance at first, which finds short cycles at little cost; after that,
// balances whose hash has its low eight bits zero (one in 256, wherever they
// occur) are also kept in a table by their hash. Once the sequence has
// fallen into its cycle, the first such balance on it comes back within one
// period, where the single balance can take twice as long as everything
// before the cycle. A cycle without such a balance is still found by the
// single one.
class cycle_finder {
public:
  // Returns a multiple of the period when `balance` was seen before at an
  // earlier `month`, else 0.
  uint64_t see(int32_t balance, uint64_t month) {
    if (const uint64_t period = watch_.see(balance, month); period != 0) {
      return period;
    }
    const uint32_t hash = static_cast<uint32_t>(balance) * 0x9E3779B1U;
    if ((hash & (kept_one_in - 1)) != 0 || ++calls_ <= watched) {
      return 0;
    }
    if (samples_.empty()) {
      samples_.assign(std::size_t{1} << sample_bits, sample{0, never});
    }
    sample &seen = samples_[hash >> (32 - sample_bits)];
    if (seen.balance == balance && seen.month != never && month > seen.month) {
      return month - seen.month;
    }
    seen = {balance, month};
    return 0;
  }

private:
  // Kept balances seen before the table is set up.
  static constexpr uint64_t watched = 256;
  static constexpr uint32_t kept_one_in = 256;
  static constexpr int sample_bits = 14;
  static constexpr uint64_t never = UINT64_MAX;
  struct sample {
    int32_t balance;
    uint64_t month;
  };
  cycle_watch watch_;
  uint64_t calls_ = 0;
  std::vector<sample> samples_;
};

} // namespace loan
