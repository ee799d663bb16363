// Why the bounds hold.
//
// With q = 1 + rate, a month turns balance b into whole - payment, where
// whole is q*b after two roundings of relative size 2^-64 and a cut toward
// zero. For |rate| <= 1 and |b| < 2^31 the roundings move q*b by less than
// 3 * 2^31 * 2^-64 < 2^-31 and the cut by less than 1, so
//
//   b' = q*b - payment + t,   |t| < 1 + 2^-31,
//
// as long as no value leaves the 32-bit range. Unrolled over n months,
//
//   b_n = x_n + sum of t_k q^(n-1-k),   x_n = q^n b_0 - payment * S_n,
//   S_n = 1 + q + ... + q^(n-1),
//
// so |b_n - x_n| <= (1 + 2^-31) S_n when q > 0. For q > 0 the untruncated
// x_k move monotonically in k, so every x_k lies between b_0 and x_n, and
// every b_k within the band around it: that bounds all balances of the term
// and shows none leaves the range. b_n is whole, so b_n < 1 means YES.
//
// q^n is computed in double by binary powering. Starting from a rate
// rounded to double (relative error 2^-53), every step has positive terms,
// so the relative error stays below growth_slack(n), derived beside it;
// S_n's bound follows from how it is computed (see powers_of). The
// decision adds both as slack, and three more units of rounding for each
// product and the difference.
#include "balance_bounds.h"

#include "avx2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>

#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

namespace loan {
namespace {

constexpr double unit = 0x1p-53;
constexpr double limit = 2147483647.0;

// q^n's relative error bound, in units, for n months and q = 1 + rate with
// rate from bounds_lowest_rate to bounds_highest_rate (so q >= 1/2 and
// |rate / q| <= 1).
//
// Units per month, to first order. Each of the n factors is q rounded
// twice: the rate to double counts |rate / q| <= 1 unit, the addition one.
// Binary powering's own roundings add at most n - 1 more: the steps at the
// top bit are exact, and a rounding at bit k is doubled by each of the k
// squarings after it, so with L the bit length of n the squarings below
// the top bit count 1 + 2 + ... + 2^(L-2) = 2^(L-1) - 1 units and the
// multiplications at set bits n - 2^(L-1).
constexpr double units_per_month = 3.0;
// Units that do not grow with n. The sum built term by term rounds at
// most four times at each of the 31 bits below the top, 124 units, and
// counts fewer per month (see sum_of_powers). For q^n they cover the
// second-order terms, (1 + unit)^(3n) - 1 - 3n * unit < 9n^2 / 2 * unit^2
// (within a factor 1 + 2^-19), below 200 units up to 6 * 10^8 months.
// Beyond that, rates of at least -1/3 count at most half a unit per month
// for the rate's rounding, which leaves n / 2 units for them; lower rates
// have q < 2/3, whose n-th power underflows to 0: its error is then
// absolute, below 2^-1000, far under the units decide adds to terms of
// size at least 1.
constexpr double units_besides = 200.0;

double growth_slack(uint32_t n) { return (units_per_month * n + units_besides) * unit; }

// Where the sum is taken as (q^n - 1) / rate, an error e relative in q^n
// becomes e * loss relative in q^n - 1, loss = q^n / |q^n - 1|. With
// n |rate| >= 2^-10 the loss is at most 1025 (q^n - 1 >= n rate for
// rate > 0, 1 - q^n >= 1 - e^(-n |rate|) for rate < 0), and e < 2^-19 for
// any n below 2^32, so e * loss < 0.2%. Two allowances on top: the loss is
// taken at the computed q^n, which moves it by a factor within
// e / |q^n - 1| < 0.2% of 1; and decide takes S_n <= sum * (1 + sum_slack),
// which needs sum_slack >= s * (1 + 2s) for a relative error s < 0.2%,
// another factor within 0.4% of 1. 1% covers both, and the loss's own
// roundings.
constexpr double loss_margin = 1.01;

struct powers {
  double growth;    // q^n
  double sum;       // 1 + q + ... + q^(n-1)
  double sum_slack; // relative error bound of sum
};

// 1 + q + ... + q^(n-1) by binary powering; with positive terms only its
// relative error stays within the same bound as q^n's. Used near q = 1,
// where the sum's sensitivity to q is about n / 2: the rate's rounding
// counts some n / 2 units, the roundings of q^m enter through 1 + q^m at
// half weight, below n / 2 in all, and each bit adds at most four roundings
// (1 + q^m, the product, and at a set bit sum * q and the + 1).
double sum_of_powers(double q, uint32_t n) {
  double growth = 1.0;
  double sum = 0.0;
  for (int bit = 31 - std::countl_zero(n); bit >= 0; --bit) {
    sum *= 1.0 + growth;
    growth *= growth;
    if (((n >> bit) & 1U) != 0) {
      sum = sum * q + 1.0;
      growth *= q;
    }
  }
  return sum;
}

// Two lanes to a vector register: the same roundings as one lane at a
// time, each operation done for both.
using two_doubles = double __attribute__((vector_size(16)));
using two_words = std::int64_t __attribute__((vector_size(16)));
// The same register as four 32-bit halves: each term twice, so that a
// shift of each half spreads a bit over its whole 64-bit lane.
using four_halves = std::uint32_t __attribute__((vector_size(16)));
using four_signed_halves = std::int32_t __attribute__((vector_size(16)));

#ifdef LOANCHECK_AVX2
// Four terms, each widened to 64 bits and shifted left by `lead`.
AVX2 __m256i shifted_terms(const uint32_t *n, __m128i lead) {
  const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(n));
  return _mm256_sll_epi64(_mm256_cvtepu32_epi64(four), lead);
}

// grown's steps (below) for eight lanes, four to a register with AVX2
// where the processor has it: each lane's factor, q or 1, picked by the
// sign of its term shifted so the step's bit is the lane's top bit.
AVX2 std::array<double, 8> grown_avx2(const std::array<double, 8> &rate,
                                      const std::array<uint32_t, 8> &n, int top) {
  const __m256d one = _mm256_set1_pd(1.0);
  // With no months at all (top is -1) there is no step and no shift.
  const __m128i lead = _mm_cvtsi32_si128(top < 0 ? 0 : 63 - top);
  // Lanes 0 to 3 and 4 to 7: two chains of multiplications side by side.
  const __m256d q_low = _mm256_add_pd(one, _mm256_loadu_pd(&rate[0]));
  const __m256d q_high = _mm256_add_pd(one, _mm256_loadu_pd(&rate[4]));
  __m256i months_low = shifted_terms(&n[0], lead);
  __m256i months_high = shifted_terms(&n[4], lead);
  __m256d low = one;
  __m256d high = one;
  for (int bit = top; bit >= 0; --bit) {
    low = _mm256_mul_pd(low, low);
    high = _mm256_mul_pd(high, high);
    low = _mm256_mul_pd(low, _mm256_blendv_pd(one, q_low, _mm256_castsi256_pd(months_low)));
    high = _mm256_mul_pd(high, _mm256_blendv_pd(one, q_high, _mm256_castsi256_pd(months_high)));
    months_low = _mm256_slli_epi64(months_low, 1);
    months_high = _mm256_slli_epi64(months_high, 1);
  }
  std::array<double, 8> growth;
  _mm256_storeu_pd(&growth[0], low);
  _mm256_storeu_pd(&growth[4], high);
  return growth;
}
#endif

// q^n for every lane by binary powering, q = 1 + rate. Bits above a term's
// leading bit leave 1 unchanged, so all lanes run the same steps. Where a
// bit is clear the lane is multiplied by 1, exactly, which keeps the loop
// free of branches that the bits of random terms would mispredict.
template <std::size_t lanes>
std::array<double, lanes> grown(const std::array<double, lanes> &rate,
                                const std::array<uint32_t, lanes> &n) {
  uint32_t all = 0;
  for (const uint32_t months : n) {
    all |= months;
  }
  const int top = 31 - std::countl_zero(all);
  std::array<double, lanes> growth;
  growth.fill(1.0);
  if constexpr (lanes % 2 == 0) {
    constexpr std::size_t pairs = lanes / 2;
    const two_words one = std::bit_cast<two_words>(two_doubles{1.0, 1.0});
    std::array<two_doubles, pairs> g;
    std::array<two_words, pairs> q;
    // Each term shifted so its bit for the step is the top bit of both its
    // halves; bits above the leading bit of all terms are zero.
    std::array<four_halves, pairs> months;
    // With no months at all (top is -1) there is no step and no shift.
    const auto lead = static_cast<std::uint32_t>(top < 0 ? 0 : 31 - top);
    for (std::size_t k = 0; k < pairs; ++k) {
      g[k] = two_doubles{1.0, 1.0};
      q[k] = std::bit_cast<two_words>(two_doubles{1.0 + rate[2 * k], 1.0 + rate[2 * k + 1]});
      const std::uint32_t first = n[2 * k] << lead;
      const std::uint32_t second = n[2 * k + 1] << lead;
      months[k] = four_halves{first, first, second, second};
    }
    for (int bit = top; bit >= 0; --bit) {
      for (std::size_t k = 0; k < pairs; ++k) {
        // All ones where the bit is set (the top bit copied down each
        // half): q there, 1 elsewhere.
        const auto set =
            std::bit_cast<two_words>(std::bit_cast<four_signed_halves>(months[k]) >> 31);
        months[k] <<= 1;
        g[k] *= g[k];
        g[k] *= std::bit_cast<two_doubles>((q[k] & set) | (one & ~set));
      }
    }
    for (std::size_t k = 0; k < pairs; ++k) {
      growth[2 * k] = g[k][0];
      growth[2 * k + 1] = g[k][1];
    }
  } else {
    for (int bit = top; bit >= 0; --bit) {
      for (std::size_t i = 0; i < lanes; ++i) {
        growth[i] *= growth[i];
        growth[i] *= ((n[i] >> bit) & 1U) != 0 ? 1.0 + rate[i] : 1.0;
      }
    }
  }
  return growth;
}

// q^n for several (q, n) at once: independent chains of multiplications
// side by side instead of one long chain waiting on each result. The sums
// follow as (q^n - 1) / rate, which loses at most a factor
// q^n / |q^n - 1| of q^n's relative accuracy; where n * |rate| is below
// 2^-10 that factor could pass 1000 and the sum is built term by term.
template <std::size_t lanes>
std::array<powers, lanes> powers_of(const std::array<double, lanes> &rate,
                                    const std::array<uint32_t, lanes> &n) {
  const std::array<double, lanes> growth = grown(rate, n);
  std::array<powers, lanes> p;
  for (std::size_t i = 0; i < lanes; ++i) {
    // q >= 1/2: positive terms, and the rate's rounding counts at most one
    // unit per month.
    assert(rate[i] >= bounds_lowest_rate && rate[i] <= bounds_highest_rate);
    const double slack = growth_slack(n[i]);
    if (static_cast<double>(n[i]) * std::abs(rate[i]) >= 0x1p-10) {
      const double loss = growth[i] / std::abs(growth[i] - 1.0) * loss_margin;
      // At most 1025 (see loss_margin), a little more from q^n's error; not
      // a number where q^n overflows.
      assert(!(loss > 1030.0 * loss_margin));
      p[i] = {growth[i], (growth[i] - 1.0) / rate[i], slack * loss + 3.0 * unit};
    } else {
      p[i] = {growth[i], sum_of_powers(1.0 + rate[i], n[i]), slack};
    }
  }
  return p;
}

bool usable(const bound_query &query) {
  return query.rate_estimate >= bounds_lowest_rate && query.rate_estimate <= bounds_highest_rate &&
         query.months != 0;
}

[[gnu::always_inline]] inline bound_verdict decide(const bound_query &query, const powers &p) {
  const double slack = growth_slack(query.months);
  const double grown = p.growth * query.principal;
  const double paid = p.sum * query.payment;
  const double centre = grown - paid;
  const double spread =
      (slack + 3.0 * unit) * std::abs(grown) + (p.sum_slack + 3.0 * unit) * std::abs(paid) +
      p.sum * (1.0 + 0x1p-31) * (1.0 + p.sum_slack) + 3.0 * unit * std::abs(centre);
  const double widest =
      std::max(std::abs(static_cast<double>(query.principal)), std::abs(centre)) + spread;
  const double worst_month = widest * (1.0 + std::abs(query.rate_estimate) + unit) +
                             std::abs(static_cast<double>(query.payment)) + 2.0;
  if (!usable(query) || !(worst_month < limit)) {
    return bound_verdict::unknown;
  }
  // Every term is finite here, and the band is about S_n >= 1 wide, so YES
  // and NO exclude each other.
  assert(p.growth >= 0.0 && p.sum_slack >= 0.0 && spread > 0.5);
  // Counted out rather than chosen, which the compiler would do with
  // branches: which way it goes is a coin toss for generated loans, and a
  // mispredicted branch costs more. YES and NO exclude each other, and
  // neither is unknown.
  const int yes = centre + spread < 1.0 ? 1 : 0;
  const int no = centre - spread > 0.0 ? 1 : 0;
  static_assert(static_cast<int>(bound_verdict::yes) == 0 &&
                static_cast<int>(bound_verdict::no) == 1 &&
                static_cast<int>(bound_verdict::unknown) == 2);
  return static_cast<bound_verdict>(2 - 2 * yes - no);
}

#ifdef LOANCHECK_AVX2
AVX2 __m256d magnitude(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

// Four 32-bit terms as doubles, exactly: shifted into the signed range and
// back.
AVX2 __m256d as_doubles(const uint32_t *n) {
  const __m128i terms = _mm_loadu_si128(reinterpret_cast<const __m128i *>(n));
  const __m128i signed_terms = _mm_xor_si128(terms, _mm_set1_epi32(INT32_MIN));
  return _mm256_add_pd(_mm256_cvtepi32_pd(signed_terms), _mm256_set1_pd(0x1p31));
}

AVX2 __m256d as_doubles(const std::array<int32_t, 8> &values, std::size_t from) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&values[from])));
}

// decide_together<8> (below) four lanes to a register with AVX2: every
// lane runs the same operations on the same values in the same order as
// powers_of and decide, so it gives the same verdicts. Sums of lanes with
// n * |rate| below 2^-10 are built term by term, one lane at a time, as
// powers_of builds them.
AVX2 void decide_eight_avx2(const bound_query *queries, bound_verdict *out) {
  std::array<double, 8> rate;
  std::array<uint32_t, 8> n;
  std::array<double, 8> estimate;
  std::array<int32_t, 8> principal;
  std::array<int32_t, 8> payment;
  uint32_t all = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const bound_query &query = queries[i];
    // Unusable queries run harmlessly as rate 0 for no months.
    rate[i] = usable(query) ? query.rate_estimate : 0.0;
    n[i] = usable(query) ? query.months : 0;
    all |= n[i];
    estimate[i] = query.rate_estimate;
    principal[i] = query.principal;
    payment[i] = query.payment;
  }
  const std::array<double, 8> growth = grown_avx2(rate, n, 31 - std::countl_zero(all));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d three_units = _mm256_set1_pd(3.0 * unit);
  for (std::size_t from = 0; from < 8; from += 4) {
    const __m256d g = _mm256_loadu_pd(&growth[from]);
    const __m256d r = _mm256_loadu_pd(&rate[from]);
    const __m256d terms = as_doubles(&n[from]);
    // powers_of
    const __m256d slack =
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(units_per_month), terms),
                                    _mm256_set1_pd(units_besides)),
                      _mm256_set1_pd(unit));
    const __m256d g_less_one = _mm256_sub_pd(g, one);
    const __m256d loss =
        _mm256_mul_pd(_mm256_div_pd(g, magnitude(g_less_one)), _mm256_set1_pd(loss_margin));
    __m256d sum = _mm256_div_pd(g_less_one, r);
    __m256d sum_slack = _mm256_add_pd(_mm256_mul_pd(slack, loss), three_units);
    const int by_quotient = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_mul_pd(terms, magnitude(r)), _mm256_set1_pd(0x1p-10), _CMP_GE_OQ));
    if (by_quotient != 0xF) {
      std::array<double, 4> sums;
      std::array<double, 4> slacks;
      _mm256_storeu_pd(sums.data(), sum);
      _mm256_storeu_pd(slacks.data(), sum_slack);
      for (std::size_t i = 0; i < 4; ++i) {
        if ((by_quotient >> i & 1) == 0) {
          sums[i] = sum_of_powers(1.0 + rate[from + i], n[from + i]);
          slacks[i] = growth_slack(n[from + i]);
        }
      }
      sum = _mm256_loadu_pd(sums.data());
      sum_slack = _mm256_loadu_pd(slacks.data());
    }
#ifndef NDEBUG
    const __m256d too_lossy = _mm256_cmp_pd(loss, _mm256_set1_pd(1030.0 * loss_margin), _CMP_GT_OQ);
    assert((_mm256_movemask_pd(too_lossy) & by_quotient) == 0);
#endif
    // decide, whose slack for q^n is the same as above where the query is
    // usable; where it is not, the verdict is unknown whatever the values.
    const __m256d principal_d = as_doubles(principal, from);
    const __m256d payment_d = as_doubles(payment, from);
    const __m256d grown = _mm256_mul_pd(g, principal_d);
    const __m256d paid = _mm256_mul_pd(sum, payment_d);
    const __m256d centre = _mm256_sub_pd(grown, paid);
    const __m256d spread = _mm256_add_pd(
        _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(slack, three_units), magnitude(grown)),
                          _mm256_mul_pd(_mm256_add_pd(sum_slack, three_units), magnitude(paid))),
            _mm256_mul_pd(_mm256_mul_pd(sum, _mm256_set1_pd(1.0 + 0x1p-31)),
                          _mm256_add_pd(one, sum_slack))),
        _mm256_mul_pd(three_units, magnitude(centre)));
    // std::max(a, b) is b where a < b, else a.
    const __m256d a = magnitude(principal_d);
    const __m256d b = magnitude(centre);
    const __m256d widest =
        _mm256_add_pd(_mm256_blendv_pd(a, b, _mm256_cmp_pd(a, b, _CMP_LT_OQ)), spread);
    const __m256d e = _mm256_loadu_pd(&estimate[from]);
    const __m256d worst_month = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(widest, _mm256_add_pd(_mm256_add_pd(one, magnitude(e)),
                                                          _mm256_set1_pd(unit))),
                      magnitude(payment_d)),
        _mm256_set1_pd(2.0));
    const int settled =
        _mm256_movemask_pd(_mm256_cmp_pd(worst_month, _mm256_set1_pd(limit), _CMP_LT_OQ));
    const int yes =
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(centre, spread), one, _CMP_LT_OQ));
    const int no = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_sub_pd(centre, spread), _mm256_setzero_pd(), _CMP_GT_OQ));
    for (std::size_t i = 0; i < 4; ++i) {
      const bound_query &query = queries[from + i];
      const bool decided = usable(query) && (settled >> i & 1) != 0;
      out[from + i] = decided ? static_cast<bound_verdict>(2 - 2 * (yes >> i & 1) - (no >> i & 1))
                              : bound_verdict::unknown;
    }
#ifndef NDEBUG
    const __m256d ok =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(g, _mm256_setzero_pd(), _CMP_GE_OQ),
                                    _mm256_cmp_pd(sum_slack, _mm256_setzero_pd(), _CMP_GE_OQ)),
                      _mm256_cmp_pd(spread, _mm256_set1_pd(0.5), _CMP_GT_OQ));
    for (std::size_t i = 0; i < 4; ++i) {
      assert(out[from + i] == bound_verdict::unknown || (_mm256_movemask_pd(ok) >> i & 1) != 0);
    }
#endif
  }
}
#endif

template <std::size_t lanes> void decide_together(const bound_query *queries, bound_verdict *out) {
  std::array<double, lanes> rate;
  std::array<uint32_t, lanes> n;
  for (std::size_t i = 0; i < lanes; ++i) {
    // Unusable queries run harmlessly as rate 0 for no months.
    rate[i] = usable(queries[i]) ? queries[i].rate_estimate : 0.0;
    n[i] = usable(queries[i]) ? queries[i].months : 0;
  }
  const std::array<powers, lanes> p = powers_of(rate, n);
  for (std::size_t i = 0; i < lanes; ++i) {
    out[i] = decide(queries[i], p[i]);
  }
}

} // namespace

bound_verdict verdict_from_bounds(const bound_query &query) {
  bound_verdict result = bound_verdict::unknown;
  decide_together<1>(&query, &result);
  return result;
}

void verdicts_from_bounds(std::span<const bound_query> queries, std::span<bound_verdict> out) {
  constexpr std::size_t lanes = 8;
  std::size_t i = 0;
  for (; i + lanes <= queries.size(); i += lanes) {
#ifdef LOANCHECK_AVX2
    if (avx2_usable()) {
      decide_eight_avx2(&queries[i], &out[i]);
      continue;
    }
#endif
    decide_together<lanes>(&queries[i], &out[i]);
  }
  for (; i < queries.size(); ++i) {
    out[i] = verdict_from_bounds(queries[i]);
  }
}

} // namespace loan
