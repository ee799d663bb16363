// Spots a balance seen before in a sequence of months. The month map
// depends on the balance alone, so the months in between then repeat for
// ever, and their count is a multiple of the period.
#pragma once

#include "vector_level.h"
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include <algorithm>
#include <vector>

#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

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

  // How many calls to come only count, given balances other than the
  // saved one: those before the next renewal.
  uint64_t counting_only() const {
    return seen_ && count_ + 1 < interval_ ? interval_ - 1 - count_ : 0;
  }
  // Those calls made at once.
  void count(uint64_t calls) {
    assert(calls <= counting_only());
    count_ += calls;
  }
  int32_t saved() const { return saved_; }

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

  // What see() on each of `balances` in turn, from `month` on, does, up to
  // the first that gives a period: that one's index and the period, or
  // the count and 0. A call that only counts (a balance neither the
  // single saved one nor kept in the table, before the next renewal) is
  // counted with the others like it in one go.
  struct repeat {
    std::size_t at;
    uint64_t period;
  };
  repeat see_each(std::span<const int32_t> balances, uint64_t month) {
    std::size_t i = 0;
    while (i < balances.size()) {
      const std::size_t quiet =
          static_cast<std::size_t>(std::min<uint64_t>(balances.size() - i, watch_.counting_only()));
      const std::size_t j = i + first_heeded(balances.subspan(i, quiet), watch_.saved());
      watch_.count(j - i);
      if (j == balances.size()) {
        break;
      }
      if (const uint64_t period = see(balances[j], month + j); period != 0) {
        return {j, period};
      }
      i = j + 1;
    }
    return {balances.size(), 0};
  }

private:
  // The index of the first balance that is `saved` or whose hash has its
  // low bits zero, or the count. The hash's low eight bits are those of
  // the balance times an odd number, zero when the balance's are. Eight
  // at a time with AVX2, which the callers of see_each have.
  static std::size_t first_heeded(std::span<const int32_t> balances, int32_t saved) {
    static_assert((0x9E3779B1U & 1U) != 0 && kept_one_in == 256);
    std::size_t i = 0;
#ifdef LOANCHECK_AVX2
    if (avx2_usable()) {
      i = first_heeded_avx2(balances, saved);
    }
#endif
    for (; i < balances.size(); ++i) {
      const int32_t b = balances[i];
      if (b == saved || (static_cast<uint32_t>(b) & (kept_one_in - 1)) == 0) {
        return i;
      }
    }
    return i;
  }

#ifdef LOANCHECK_AVX2
  // Where the scalar look above starts: the first group of eight holding
  // a heeded balance, or the last part group.
  AVX2 static std::size_t first_heeded_avx2(std::span<const int32_t> balances, int32_t saved) {
    const __m256i low_bits = _mm256_set1_epi32(kept_one_in - 1);
    const __m256i kept = _mm256_set1_epi32(saved);
    std::size_t i = 0;
    for (; i + 8 <= balances.size(); i += 8) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(balances.data() + i));
      const __m256i heeded = _mm256_or_si256(
          _mm256_cmpeq_epi32(b, kept),
          _mm256_cmpeq_epi32(_mm256_and_si256(b, low_bits), _mm256_setzero_si256()));
      if (_mm256_testz_si256(heeded, heeded) == 0) {
        break;
      }
    }
    return i;
  }
#endif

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
