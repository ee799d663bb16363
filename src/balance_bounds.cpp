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
// so the relative error stays below (3n + 200) * 2^-53; S_n's bound follows
// from how it is computed (see powers_of). The decision adds both as slack,
// and three more units of rounding for each product and the difference.
#include "balance_bounds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace loan {
namespace {

constexpr double unit = 0x1p-53;
constexpr double limit = 2147483647.0;

struct powers {
  double growth;    // q^n
  double sum;       // 1 + q + ... + q^(n-1)
  double sum_slack; // relative error bound of sum
};

// 1 + q + ... + q^(n-1) by binary powering; with positive terms only its
// relative error stays within the same bound as q^n's.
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

// q^n for several (q, n) at once: independent chains of multiplications
// side by side instead of one long chain waiting on each result. Bits above
// a term's leading bit leave 1 unchanged, so all lanes run the same steps.
// The sums follow as (q^n - 1) / rate, which loses at most a factor
// q^n / |q^n - 1| of q^n's relative accuracy; where n * |rate| is below
// 2^-10 that factor could pass 1000 and the sum is built term by term.
template <std::size_t lanes>
std::array<powers, lanes> powers_of(const std::array<double, lanes> &rate,
                                    const std::array<uint32_t, lanes> &n) {
  std::array<double, lanes> growth;
  growth.fill(1.0);
  uint32_t all = 0;
  for (const uint32_t months : n) {
    all |= months;
  }
  for (int bit = 31 - std::countl_zero(all); bit >= 0; --bit) {
    for (std::size_t i = 0; i < lanes; ++i) {
      growth[i] *= growth[i];
      // Multiplying by 1 + rate * 0 where the bit is clear keeps the loop
      // free of branches that the bits of random terms would mispredict.
      growth[i] *= 1.0 + rate[i] * static_cast<double>((n[i] >> bit) & 1U);
    }
  }
  std::array<powers, lanes> p;
  for (std::size_t i = 0; i < lanes; ++i) {
    const double slack = (3.0 * n[i] + 200.0) * unit;
    if (static_cast<double>(n[i]) * std::abs(rate[i]) >= 0x1p-10) {
      const double loss = growth[i] / std::abs(growth[i] - 1.0) * 1.01;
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

bound_verdict decide(const bound_query &query, const powers &p) {
  const double slack = (3.0 * query.months + 200.0) * unit;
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
  // Chosen without branches: which way it goes is a coin toss for
  // generated loans, and a mispredicted branch costs more than the choice.
  const bool yes = centre + spread < 1.0;
  const bool no = centre - spread > 0.0;
  const auto decided = yes ? bound_verdict::yes : bound_verdict::no;
  return yes || no ? decided : bound_verdict::unknown;
}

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
    decide_together<lanes>(&queries[i], &out[i]);
  }
  for (; i < queries.size(); ++i) {
    out[i] = verdict_from_bounds(queries[i]);
  }
}

} // namespace loan
