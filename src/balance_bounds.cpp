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

powers powers_of(double q, uint32_t n) {
  powers p{1.0, 0.0};
  for (int bit = 31 - std::countl_zero(n); bit >= 0; --bit) {
    p.sum *= 1.0 + p.growth;
    p.growth *= p.growth;
    if (((n >> bit) & 1U) != 0) {
      p.sum = p.sum * q + 1.0;
      p.growth *= q;
    }
  }
  return p;
}

} // namespace

bound_verdict verdict_from_bounds(double rate_estimate, int32_t principal, int32_t payment,
                                  uint32_t months) {
  if (!(rate_estimate >= -0.5 && rate_estimate <= 1.0) || months == 0) {
    return bound_verdict::unknown;
  }
  const double q = 1.0 + rate_estimate;
  const powers p = powers_of(q, months);
  const double slack = (3.0 * months + 200.0) * unit;
  const double grown = p.growth * principal;
  const double paid = p.sum * payment;
  const double centre = grown - paid;
  const double spread = (slack + 3.0 * unit) * (std::abs(grown) + std::abs(paid)) +
                        p.sum * (1.0 + 0x1p-31) * (1.0 + slack);
  const double widest = std::max(std::abs(static_cast<double>(principal)), std::abs(centre)) + spread;
  const double worst_month = widest * (1.0 + std::abs(rate_estimate) + unit) +
                             std::abs(static_cast<double>(payment)) + 2.0;
  if (!(worst_month < limit)) {
    return bound_verdict::unknown;
  }
  if (centre + spread < 1.0) {
    return bound_verdict::yes;
  }
  if (centre - spread > 0.0) {
    return bound_verdict::no;
  }
  return bound_verdict::unknown;
}

} // namespace loan
