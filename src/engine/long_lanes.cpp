#include "long_lanes.h"

#include "balance_after_months.h"
#include "double_month.h"
#include "integer_month.h"
#include "month_step.h"
#include "vector_level.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

namespace loan::long_lanes {

// The table in long_lanes.h: m' within 2^-54 of m (double_month.h), the
// product below 2^16, the sum below 2^32, and their roundings within the
// margin.
static_assert(double_month::rate_error * 0x1p31 == 0x1p-23 && largest_rate * 0x1p31 < 0x1p16);
static_assert(0x1p31 * (1 + largest_rate + double_month::rate_error) < 0x1p32);
static_assert(0x1p-23 + 0x1p-54 * 0x1p16 + 0x1p-22 + 0x1p-32 < double_month::margin);

namespace {

void finish(verdict &answer, int32_t balance) { answer = final_verdict(balance); }
void finish(int32_t &answer, int32_t balance) { answer = balance; }

#ifdef LOANCHECK_AVX2

// Time only: registers of eight lanes stepped together, enough independent
// chains to cover a month's latency (two conversions, a multiplication and
// an addition) with the units' throughput.
constexpr std::size_t registers = 4;
constexpr std::size_t lane_count = 8 * registers;

// Time only: the months of a block at most. A lane stepped again costs
// its block in integer months, and a block is doubted in about one lane in
// a million a month.
constexpr int32_t most_block = 4096;

// Time only: once no record waits and at most this many lanes are busy,
// the long-term engine takes them on, as the idle lanes would cost as
// much as the busy ones.
constexpr std::size_t fewest_busy = lane_count / 4;

// Marks a lane with no record.
constexpr int32_t idle = std::numeric_limits<int32_t>::max();

// Each lane's balance, payment, rate and months left, and its record.
struct lanes {
  alignas(32) std::array<int32_t, lane_count> balance;
  alignas(32) std::array<int32_t, lane_count> payment;
  alignas(32) std::array<double, lane_count> rate;
  std::array<int32_t, lane_count> left;
  std::array<stepped_record, lane_count> held;
};

// Puts the next record, if any, in lane i; else the lane is idle, a
// balance of zero at a rate of zero.
void fill(lanes &l, std::size_t i, std::span<stepped_record> work, std::size_t &next) {
  if (next == work.size()) {
    l.balance[i] = 0;
    l.payment[i] = 0;
    l.rate[i] = 0.0;
    l.left[i] = idle;
    return;
  }
  const stepped_record &r = work[next++];
  assert(std::abs(ext::to_double(r.rate)) <= largest_rate && r.left > 0);
  l.held[i] = r;
  l.balance[i] = r.balance;
  l.payment[i] = r.payment;
  l.rate[i] = ext::to_double(r.rate);
  l.left[i] = r.left;
}

// The distance of each of g's lanes from its nearest whole number.
AVX2 __m256d distance(__m256d grown) {
  const __m256d magnitude_bits = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  const __m256d nearest = _mm256_round_pd(grown, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_and_pd(_mm256_sub_pd(grown, nearest), magnitude_bits);
}

// `steps` months of every lane, and each lane's smallest distance of g
// from a whole number over them into `nearness`.
AVX2 void step_block(lanes &l, int32_t steps, std::array<double, lane_count> &nearness) {
  // Plain arrays: a std::array of vector types drops their alignment.
  __m256i x[registers];
  __m256i p[registers];
  __m256d m[2 * registers];
  __m256d near[2 * registers];
  for (std::size_t k = 0; k < registers; ++k) {
    x[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l.balance.data() + 8 * k));
    p[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l.payment.data() + 8 * k));
    m[2 * k] = _mm256_load_pd(l.rate.data() + 8 * k);
    m[2 * k + 1] = _mm256_load_pd(l.rate.data() + 8 * k + 4);
    near[2 * k] = _mm256_set1_pd(0.5);
    near[2 * k + 1] = near[2 * k];
  }
  for (int32_t month = 0; month < steps; ++month) {
    for (std::size_t k = 0; k < registers; ++k) {
      const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(x[k]));
      const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(x[k], 1));
      // Two roundings, no fused multiply-add.
      const __m256d grown_low = _mm256_add_pd(low, _mm256_mul_pd(m[2 * k], low));
      const __m256d grown_high = _mm256_add_pd(high, _mm256_mul_pd(m[2 * k + 1], high));
      // Cut toward zero; 0x80000000 out of range.
      const __m256i whole =
          _mm256_set_m128i(_mm256_cvttpd_epi32(grown_high), _mm256_cvttpd_epi32(grown_low));
      x[k] = _mm256_sub_epi32(whole, p[k]);
      near[2 * k] = _mm256_min_pd(near[2 * k], distance(grown_low));
      near[2 * k + 1] = _mm256_min_pd(near[2 * k + 1], distance(grown_high));
    }
  }
  for (std::size_t k = 0; k < registers; ++k) {
    _mm256_store_si256(reinterpret_cast<__m256i *>(l.balance.data() + 8 * k), x[k]);
    _mm256_storeu_pd(nearness.data() + 8 * k, near[2 * k]);
    _mm256_storeu_pd(nearness.data() + 8 * k + 4, near[2 * k + 1]);
  }
}

int32_t step_months(const integer_month &month, int32_t balance, int32_t months) {
  for (int32_t done = 0; done < months; ++done) {
    balance = month(balance);
  }
  return balance;
}

// Blocks up to the first lane's end, each lane the margin doubts stepped
// again from its block's start, and ended lanes filled; the last few busy
// lanes go to the long-term engine.
template <class Answer> AVX2 void step_avx2(std::span<stepped_record> work, std::span<Answer> out) {
  // The longest first, so that the lanes drain on short ones.
  std::sort(work.begin(), work.end(),
            [](const stepped_record &a, const stepped_record &b) { return a.left > b.left; });
  lanes l{};
  std::size_t next = 0;
  for (std::size_t i = 0; i < lane_count; ++i) {
    fill(l, i, work, next);
  }
  for (;;) {
    const int32_t first = *std::min_element(l.left.begin(), l.left.end());
    const auto busy = static_cast<std::size_t>(
        std::count_if(l.left.begin(), l.left.end(), [](int32_t left) { return left != idle; }));
    if (first == idle || (next == work.size() && busy <= fewest_busy)) {
      break;
    }
    const int32_t steps = std::min(first, most_block);
    const std::array<int32_t, lane_count> start = l.balance;
    std::array<double, lane_count> nearness;
    step_block(l, steps, nearness);
    for (std::size_t i = 0; i < lane_count; ++i) {
      if (l.left[i] == idle) {
        continue;
      }
      const stepped_record &r = l.held[i];
      if (!(nearness[i] > double_month::margin)) {
        l.balance[i] = step_months(integer_month(r.rate, r.payment), start[i], steps);
      }
      if ((l.left[i] -= steps) == 0) {
        finish(out[r.slot], l.balance[i]);
        fill(l, i, work, next);
      }
    }
  }
  for (std::size_t i = 0; i < lane_count; ++i) {
    if (l.left[i] != idle) {
      const stepped_record &r = l.held[i];
      finish(out[r.slot], balance_after_months(r.rate, l.balance[i], r.payment,
                                               static_cast<uint32_t>(l.left[i])));
    }
  }
}

#endif

template <class Answer> void step_all(std::span<stepped_record> work, std::span<Answer> out) {
#ifdef LOANCHECK_AVX2
  if (avx2_usable()) {
    step_avx2(work, out);
    return;
  }
#endif
  for (const stepped_record &r : work) {
    finish(out[r.slot],
           balance_after_months(r.rate, r.balance, r.payment, static_cast<uint32_t>(r.left)));
  }
}

} // namespace

bool usable() {
#ifdef LOANCHECK_AVX2
  return avx2_usable();
#else
  return false;
#endif
}

void step(std::span<stepped_record> work, std::span<verdict> out) { step_all(work, out); }

void step(std::span<stepped_record> work, std::span<int32_t> out) { step_all(work, out); }

} // namespace loan::long_lanes
