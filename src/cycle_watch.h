// Spots a balance seen before in a sequence of months. The month map
// depends on the balance alone, so the months in between then repeat for
// ever, and their count is a multiple of the period.
#pragma once

#include <cstdint>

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

} // namespace loan
