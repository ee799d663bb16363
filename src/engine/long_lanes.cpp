#include "long_lanes.h"

#include "balance_after_months.h"
#include "double_month.h"
#include "integer_month.h"
#include "month_step.h"
#include "routing.h"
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
// they go on one at a time, as a register of them would wait on each
// month's latency.
constexpr std::size_t fewest_busy = lane_count / 4;

// Time only: months between a watched lane's first saved balance and the
// next; the interval doubles at each renewal.
constexpr uint64_t first_renewal = 4096;

// Marks a lane with no record.
constexpr int32_t idle = std::numeric_limits<int32_t>::max();

// Each lane's balance, payment, rate and months left, and its record; the
// balance it looks out for, seen `saved_at` months into its stepping, and
// when that is renewed, while it is watched: until a cycle is found.
struct lanes {
  alignas(32) std::array<int32_t, lane_count> balance;
  alignas(32) std::array<int32_t, lane_count> payment;
  alignas(32) std::array<double, lane_count> rate;
  alignas(32) std::array<int32_t, lane_count> saved;
  std::array<int32_t, lane_count> left;
  std::array<uint64_t, lane_count> done;
  std::array<uint64_t, lane_count> saved_at;
  std::array<uint64_t, lane_count> renewal;
  std::array<bool, lane_count> watched;
  std::array<stepped_record, lane_count> held;
};

void move_lane(lanes &l, std::size_t from, std::size_t to) {
  l.balance[to] = l.balance[from];
  l.payment[to] = l.payment[from];
  l.rate[to] = l.rate[from];
  l.saved[to] = l.saved[from];
  l.left[to] = l.left[from];
  l.done[to] = l.done[from];
  l.saved_at[to] = l.saved_at[from];
  l.renewal[to] = l.renewal[from];
  l.watched[to] = l.watched[from];
  l.held[to] = l.held[from];
}

// A lane without a record: a balance of zero at a rate of zero.
void make_idle(lanes &l, std::size_t i) {
  l.balance[i] = 0;
  l.payment[i] = 0;
  l.rate[i] = 0.0;
  l.left[i] = idle;
  l.watched[i] = false;
}

// Puts the next record, if any, in lane i; else the lane is idle.
void fill(lanes &l, std::size_t i, std::span<stepped_record> work, std::size_t &next) {
  if (next == work.size()) {
    make_idle(l, i);
    return;
  }
  const stepped_record &r = work[next++];
  assert(std::abs(ext::to_double(r.rate)) <= largest_rate && r.left > 0 && r.left < idle);
  l.held[i] = r;
  l.balance[i] = r.balance;
  l.payment[i] = r.payment;
  l.rate[i] = ext::to_double(r.rate);
  l.left[i] = r.left;
  l.done[i] = 0;
  l.watched[i] = true;
  l.saved[i] = r.balance;
  l.saved_at[i] = 0;
  l.renewal[i] = first_renewal;
}

// The distance of each of g's lanes from its nearest whole number.
AVX2 __m256d distance(__m256d grown) {
  const __m256d magnitude_bits = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  const __m256d nearest = _mm256_round_pd(grown, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_and_pd(_mm256_sub_pd(grown, nearest), magnitude_bits);
}

// `steps` months of the lanes of the first `used` registers, each lane's
// smallest distance of g from a whole number over them into `nearness`,
// and whether any of its balances was its saved one into `hit`.
template <std::size_t used>
AVX2 void step_block(lanes &l, int32_t steps, std::array<double, lane_count> &nearness,
                     std::array<bool, lane_count> &hit) {
  // Plain arrays: a std::array of vector types drops their alignment.
  __m256i x[used];
  __m256i p[used];
  __m256i saved[used];
  __m256i seen[used];
  __m256d m[2 * used];
  __m256d near[2 * used];
  for (std::size_t k = 0; k < used; ++k) {
    x[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l.balance.data() + 8 * k));
    p[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l.payment.data() + 8 * k));
    saved[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l.saved.data() + 8 * k));
    seen[k] = _mm256_setzero_si256();
    m[2 * k] = _mm256_load_pd(l.rate.data() + 8 * k);
    m[2 * k + 1] = _mm256_load_pd(l.rate.data() + 8 * k + 4);
    near[2 * k] = _mm256_set1_pd(0.5);
    near[2 * k + 1] = near[2 * k];
  }
  for (int32_t month = 0; month < steps; ++month) {
    for (std::size_t k = 0; k < used; ++k) {
      const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(x[k]));
      const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(x[k], 1));
      // Two roundings, no fused multiply-add.
      const __m256d grown_low = _mm256_add_pd(low, _mm256_mul_pd(m[2 * k], low));
      const __m256d grown_high = _mm256_add_pd(high, _mm256_mul_pd(m[2 * k + 1], high));
      // Cut toward zero; 0x80000000 out of range.
      const __m256i whole =
          _mm256_set_m128i(_mm256_cvttpd_epi32(grown_high), _mm256_cvttpd_epi32(grown_low));
      x[k] = _mm256_sub_epi32(whole, p[k]);
      seen[k] = _mm256_or_si256(seen[k], _mm256_cmpeq_epi32(x[k], saved[k]));
      near[2 * k] = _mm256_min_pd(near[2 * k], distance(grown_low));
      near[2 * k + 1] = _mm256_min_pd(near[2 * k + 1], distance(grown_high));
    }
  }
  for (std::size_t k = 0; k < used; ++k) {
    _mm256_store_si256(reinterpret_cast<__m256i *>(l.balance.data() + 8 * k), x[k]);
    _mm256_storeu_pd(nearness.data() + 8 * k, near[2 * k]);
    _mm256_storeu_pd(nearness.data() + 8 * k + 4, near[2 * k + 1]);
    const auto bits = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(seen[k])));
    for (std::size_t j = 0; j < 8; ++j) {
      hit[8 * k + j] = ((bits >> j) & 1U) != 0;
    }
  }
}

AVX2 void step_block(lanes &l, std::size_t used, int32_t steps,
                     std::array<double, lane_count> &nearness, std::array<bool, lane_count> &hit) {
  static_assert(registers == 4);
  switch (used) {
  case 1:
    step_block<1>(l, steps, nearness, hit);
    break;
  case 2:
    step_block<2>(l, steps, nearness, hit);
    break;
  case 3:
    step_block<3>(l, steps, nearness, hit);
    break;
  default:
    step_block<4>(l, steps, nearness, hit);
    break;
  }
}

int32_t step_months(const integer_month &month, int32_t balance, int32_t months) {
  for (int32_t done = 0; done < months; ++done) {
    balance = month(balance);
  }
  return balance;
}

// A watched lane whose block met its saved balance: the first month that
// did, found again in integer months from the block's start. The months
// from the saved balance's repeat for ever, so the months left are cut to
// fewer than their count, and the lane is no longer watched.
void cut_to_cycle(lanes &l, std::size_t i, int32_t start, int32_t steps) {
  const stepped_record &r = l.held[i];
  const integer_month month(r.rate, r.payment);
  int32_t x = start;
  for (int32_t j = 1; j <= steps; ++j) {
    x = month(x);
    if (x == l.saved[i]) {
      const uint64_t period = l.done[i] + static_cast<uint64_t>(j) - l.saved_at[i];
      l.left[i] = static_cast<int32_t>(static_cast<uint64_t>(l.left[i] - j) % period);
      l.balance[i] = x;
      l.watched[i] = false;
      return;
    }
  }
  // The block's months were certain, so one of them was the saved balance.
  assert(false);
}

// The lanes with records first, the rest idle; how many have records.
std::size_t gather_busy(lanes &l) {
  std::size_t busy = 0;
  for (std::size_t i = 0; i < lane_count; ++i) {
    if (l.left[i] != idle) {
      if (i != busy) {
        move_lane(l, i, busy);
      }
      ++busy;
    }
  }
  for (std::size_t i = busy; i < lane_count; ++i) {
    make_idle(l, i);
  }
  return busy;
}

// After a block: a lane the margin doubts stepped again from the block's
// start, a watched lane that met its saved balance cut to its cycle, and
// a watched lane's saved balance renewed at doubling intervals.
void settle_lane(lanes &l, std::size_t i, int32_t start, int32_t steps, bool sure, bool hit) {
  const stepped_record &r = l.held[i];
  if (!sure) {
    l.balance[i] = step_months(integer_month(r.rate, r.payment), start, steps);
  } else if (l.watched[i] && hit) {
    cut_to_cycle(l, i, start, steps);
    return;
  }
  l.left[i] -= steps;
  l.done[i] += static_cast<uint64_t>(steps);
  if (l.watched[i] && l.done[i] - l.saved_at[i] >= l.renewal[i]) {
    l.saved[i] = l.balance[i];
    l.saved_at[i] = l.done[i];
    l.renewal[i] *= 2;
  }
}

// Blocks up to the first lane's end over the registers with records, each
// lane settled, and ended lanes filled; the last few busy lanes go on one
// at a time.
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
    const std::size_t busy = gather_busy(l);
    if (busy == 0 || (next == work.size() && busy <= fewest_busy)) {
      break;
    }
    const int32_t first = *std::min_element(l.left.begin(), l.left.end());
    const int32_t steps = std::min(first, most_block);
    const std::array<int32_t, lane_count> start = l.balance;
    std::array<double, lane_count> nearness;
    std::array<bool, lane_count> hit;
    step_block(l, (busy + 7) / 8, steps, nearness, hit);
    for (std::size_t i = 0; i < busy; ++i) {
      settle_lane(l, i, start[i], steps, nearness[i] > double_month::margin, hit[i]);
      if (l.left[i] == 0) {
        finish(out[l.held[i].slot], l.balance[i]);
        fill(l, i, work, next);
      }
    }
  }
  for (std::size_t i = 0; i < lane_count; ++i) {
    if (l.left[i] != idle) {
      const stepped_record &r = l.held[i];
      finish(out[r.slot], balance_after_stepping(r.rate, l.balance[i], r.payment,
                                                 static_cast<uint32_t>(l.left[i])));
    }
  }
}

#endif

template <class Answer> void step_all(std::span<stepped_record> work, std::span<Answer> out) {
#ifdef LOANCHECK_AVX2
  if (avx2_usable() && work.size() >= fewest_in_lanes) {
    step_avx2(work, out);
    return;
  }
#endif
  for (const stepped_record &r : work) {
    finish(out[r.slot],
           balance_after_stepping(r.rate, r.balance, r.payment, static_cast<uint32_t>(r.left)));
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
