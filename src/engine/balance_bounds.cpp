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

#include "balance_range.h"
#include "lanes.h"
#include "vector_level.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>

// Four-lane instances are inlined into AVX2 code only (see lanes.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace loan {
namespace {

constexpr double unit = 0x1p-53;
// No balance of the band, nor its month's grown value, reaches past this.
constexpr double limit = highest_balance_value;

// The payoff rule (paid_off, month_step.h) on a band of real values about
// a whole balance: one below 1 is at most 0, paid; one above 0 is owed.
constexpr double paid_below = 1.0;
constexpr double owed_above = 0.0;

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

template <class L> [[gnu::always_inline]] inline L growth_slack(const L &n) {
  return (units_per_month * n + units_besides) * unit;
}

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

template <class L> struct powers {
  L growth;    // q^n
  L sum;       // 1 + q + ... + q^(n-1)
  L sum_slack; // relative error bound of sum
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

// The bounds are written once over lanes (lanes.h): one query to a double,
// two to a register in the portable code, four with AVX2. Every lane runs
// the same operations on the same values in the same order whichever way,
// so gives the same verdict.
//
// q^n for every lane of `chains` registers by binary powering, q = 1 +
// rate: independent chains of multiplications side by side instead of one
// long chain waiting on each result. Bits above a term's leading bit leave
// 1 unchanged, so all lanes run the same steps. Where a bit is clear the
// lane is multiplied by 1, exactly, which keeps the loop free of branches
// that the bits of random terms would mispredict. `all` is every term's
// bits or-ed together, taken as the terms are gathered: read back from
// their array, they would wait on the stores just made.
template <class L, std::size_t chains>
[[gnu::always_inline]] inline std::array<L, chains> grown(const double *rate, const uint32_t *n,
                                                          uint32_t all) {
  constexpr std::size_t width = lanes::width<L>;
  const int top = 31 - std::countl_zero(all);
  // Each term shifted so that its bit for the step is its top bit. With
  // no months at all (top is -1) there is no step and no shift.
  const int lead = top < 0 ? 0 : 31 - top;
  const L one = lanes::splat<L>(1.0);
  std::array<L, chains> q;
  std::array<L, chains> growth;
  std::array<lanes::counts<L>, chains> months;
  for (std::size_t k = 0; k < chains; ++k) {
    q[k] = one + lanes::load<L>(rate + k * width);
    growth[k] = one;
    months[k] = lanes::counts_of<L>(n + k * width) << lead;
  }
  for (int bit = top; bit >= 0; --bit) {
    for (std::size_t k = 0; k < chains; ++k) {
      growth[k] *= growth[k];
      growth[k] *= lanes::select(lanes::top_bits<L>(months[k]), q[k], one);
      months[k] <<= 1;
    }
  }
  return growth;
}

// q^n and the sum for the lanes' rates and terms. The sums follow as
// (q^n - 1) / rate, which loses at most a factor q^n / |q^n - 1| of q^n's
// relative accuracy; where n * |rate| is below 2^-10 that factor could
// pass 1000 and the sum is built term by term, one lane at a time.
template <class L>
[[gnu::always_inline]] inline powers<L> powers_of(const L &growth, const double *rate,
                                                  const uint32_t *n) {
  const L r = lanes::load<L>(rate);
  const L one = lanes::splat<L>(1.0);
  const L terms = lanes::from_uints<L>(n);
  const auto by_quotient = terms * lanes::magnitude(r) >= 0x1p-10;
  const L growth_less_one = growth - 1.0;
  // Lanes whose sum is built term by term divide by one instead: their
  // rate or q^n - 1 may be zero.
  const L loss =
      growth / lanes::select(by_quotient, lanes::magnitude(growth_less_one), one) * loss_margin;
  powers<L> p{growth, growth_less_one / lanes::select(by_quotient, r, one),
              growth_slack(terms) * loss + 3.0 * unit};
  if (!lanes::all(by_quotient)) {
    for (std::size_t i = 0; i < lanes::width<L>; ++i) {
      if (!lanes::is_set(by_quotient, i)) {
        lanes::set(p.sum, i, sum_of_powers(1.0 + rate[i], n[i]));
        lanes::set(p.sum_slack, i, growth_slack(static_cast<double>(n[i])));
      }
    }
  }
  for (std::size_t i = 0; i < lanes::width<L>; ++i) {
    // q >= 1/2: positive terms, and the rate's rounding counts at most one
    // unit per month.
    assert(rate[i] >= bounds_lowest_rate && rate[i] <= bounds_highest_rate);
    // At most 1025 (see loss_margin), a little more from q^n's error; not
    // a number where q^n overflows.
    assert(!lanes::is_set(by_quotient, i) || !(lanes::get(loss, i) > 1030.0 * loss_margin));
  }
  return p;
}

bool usable(const bound_query &query) {
  return query.rate_estimate >= bounds_lowest_rate && query.rate_estimate <= bounds_highest_rate &&
         query.months != 0;
}

// The verdicts of the lanes' queries. Queries the bounds do not cover ran
// as rate 0 for no months, and only they have no months: their verdict is
// unknown whatever the values.
template <class L>
[[gnu::always_inline]] inline void decide(const powers<L> &p, const double *rate, const uint32_t *n,
                                          const int32_t *principal, const int32_t *payment,
                                          bound_verdict *out) {
  using lanes::magnitude;
  const L terms = lanes::from_uints<L>(n);
  const L slack = growth_slack(terms);
  const L owed = lanes::from_ints<L>(principal);
  const L paying = lanes::from_ints<L>(payment);
  const L grown = p.growth * owed;
  const L paid = p.sum * paying;
  const L centre = grown - paid;
  const L spread = (slack + 3.0 * unit) * magnitude(grown) +
                   (p.sum_slack + 3.0 * unit) * magnitude(paid) +
                   p.sum * (1.0 + 0x1p-31) * (1.0 + p.sum_slack) + 3.0 * unit * magnitude(centre);
  const L widest = lanes::larger(magnitude(owed), magnitude(centre)) + spread;
  const L worst_month =
      widest * (1.0 + magnitude(lanes::load<L>(rate)) + unit) + magnitude(paying) + 2.0;
  const auto settled = (worst_month < limit) & (terms > 0.0);
  // Each lane's verdict as its number, chosen lane by lane rather than by
  // branches: which way it goes is a coin toss for generated loans, and a
  // mispredicted branch costs more. Every term is finite where settled,
  // and the band is about S_n >= 1 wide, so YES and NO exclude each other.
  const L yes = lanes::splat<L>(static_cast<double>(bound_verdict::yes));
  const L no = lanes::splat<L>(static_cast<double>(bound_verdict::no));
  const L unknown = lanes::splat<L>(static_cast<double>(bound_verdict::unknown));
  const L verdict =
      lanes::select(settled,
                    lanes::select(centre + spread < paid_below, yes,
                                  lanes::select(centre - spread > owed_above, no, unknown)),
                    unknown);
  std::array<int32_t, lanes::width<L>> numbers;
  lanes::to_ints(verdict, numbers.data());
  for (std::size_t i = 0; i < lanes::width<L>; ++i) {
    out[i] = static_cast<bound_verdict>(numbers[i]);
    assert(!lanes::is_set(settled, i) ||
           (lanes::get(p.growth, i) >= 0.0 && lanes::get(p.sum_slack, i) >= 0.0 &&
            lanes::get(spread, i) > 0.5));
  }
}

// The verdicts of `chains` registers of queries.
template <class L, std::size_t chains>
[[gnu::always_inline]] inline void decide_together(const bound_query *queries, bound_verdict *out) {
  constexpr std::size_t width = lanes::width<L>;
  constexpr std::size_t count = width * chains;
  std::array<double, count> rate;
  std::array<uint32_t, count> n;
  std::array<int32_t, count> principal;
  std::array<int32_t, count> payment;
  uint32_t all = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bound_query &query = queries[i];
    // Unusable queries run harmlessly as rate 0 for no months.
    rate[i] = usable(query) ? query.rate_estimate : 0.0;
    n[i] = usable(query) ? query.months : 0;
    all |= n[i];
    principal[i] = query.principal;
    payment[i] = query.payment;
  }
  const std::array<L, chains> growth = grown<L, chains>(rate.data(), n.data(), all);
  for (std::size_t k = 0; k < chains; ++k) {
    const std::size_t from = k * width;
    decide(powers_of(growth[k], &rate[from], &n[from]), &rate[from], &n[from], &principal[from],
           &payment[from], &out[from]);
  }
}

#ifdef LOANCHECK_AVX2
// Eight queries, four lanes to a register, where the processor has AVX2.
AVX2 void decide_eight_avx2(const bound_query *queries, bound_verdict *out) {
  decide_together<lanes::four, 2>(queries, out);
}
#endif

} // namespace

bound_verdict verdict_from_bounds(const bound_query &query) {
  bound_verdict result = bound_verdict::unknown;
  decide_together<double, 1>(&query, &result);
  return result;
}

void verdicts_from_bounds(std::span<const bound_query> queries, std::span<bound_verdict> out) {
  constexpr std::size_t together = 8;
  std::size_t i = 0;
  for (; i + together <= queries.size(); i += together) {
#ifdef LOANCHECK_AVX2
    if (avx2_usable()) {
      decide_eight_avx2(&queries[i], &out[i]);
      continue;
    }
#endif
    decide_together<lanes::two, 4>(&queries[i], &out[i]);
  }
  for (; i < queries.size(); ++i) {
    out[i] = verdict_from_bounds(queries[i]);
  }
}

} // namespace loan
