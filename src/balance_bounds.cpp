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
// q^n and S_n are computed in double by binary powering. Starting from a
// rate rounded to double (relative error 2^-53), every step has positive
// terms, so the relative error stays below (3n + 200) * 2^-53, which the
// decision adds as slack.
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
  double growth; // q^n
  double sum;    // 1 + q + ... + q^(n-1)
};

// q^n and the sum for several (q, n) at once: independent chains of
// multiplications side by side instead of one long chain waiting on each
// result. Bits above a term's leading bit leave (1, 0) unchanged, so all
// lanes run the same steps.
template <std::size_t lanes>
std::array<powers, lanes> powers_of(const std::array<double, lanes> &q,
                                    const std::array<uint32_t, lanes> &n) {
  std::array<powers, lanes> p;
  p.fill({1.0, 0.0});
  uint32_t all = 0;
  for (const uint32_t months : n) {
    all |= months;
  }
  for (int bit = 31 - std::countl_zero(all); bit >= 0; --bit) {
    for (std::size_t i = 0; i < lanes; ++i) {
      p[i].sum *= 1.0 + p[i].growth;
      p[i].growth *= p[i].growth;
      // Multiplying by 1 where the bit is clear keeps the loop free of
      // branches that the bits of random terms would mispredict.
      const bool set = ((n[i] >> bit) & 1U) != 0;
      const double factor = set ? q[i] : 1.0;
      p[i].sum = p[i].sum * factor + (set ? 1.0 : 0.0);
      p[i].growth *= factor;
    }
  }
  return p;
}

bool usable(const bound_query &query) {
  return query.rate_estimate >= -0.5 && query.rate_estimate <= 1.0 && query.months != 0;
}

bound_verdict decide(const bound_query &query, const powers &p) {
  const double slack = (3.0 * query.months + 200.0) * unit;
  const double grown = p.growth * query.principal;
  const double paid = p.sum * query.payment;
  const double centre = grown - paid;
  const double spread = (slack + 3.0 * unit) * (std::abs(grown) + std::abs(paid)) +
                        p.sum * (1.0 + 0x1p-31) * (1.0 + slack);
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

template <std::size_t lanes>
void decide_together(const bound_query *queries, bound_verdict *out) {
  std::array<double, lanes> q;
  std::array<uint32_t, lanes> n;
  for (std::size_t i = 0; i < lanes; ++i) {
    // Unusable queries run harmlessly as q = 1 for no months.
    q[i] = usable(queries[i]) ? 1.0 + queries[i].rate_estimate : 1.0;
    n[i] = usable(queries[i]) ? queries[i].months : 0;
  }
  const std::array<powers, lanes> p = powers_of(q, n);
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
