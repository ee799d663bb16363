// Seeded generators of loan records for the tests, the benchmarks and the
// data-set writers, one function per kind of record. The same seed gives
// the same records everywhere (see seeded_draws.h): beyond the draws they
// use only exact functions (ldexp, ilogb, floor, nextafter) and correctly
// rounded arithmetic, and take each draw in its own statement or on its
// own side of ?:.
#pragma once

#include "loan_record.h"
#include "month_step.h"
#include "seeded_draws.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gen {

inline float uniform_rate(engine &g, double low, double high) {
  return static_cast<float>(uniform_real(g, low, high));
}

// A binary32 annual rate whose monthly rate is about 2^exponent in size.
inline float rate_near(engine &g, double exponent, bool negative) {
  const double monthly = std::ldexp(1.0 + unit(g), static_cast<int>(std::floor(exponent)));
  const auto annual = static_cast<float>(monthly * 1200.0);
  return negative ? -annual : annual;
}

// An annual rate of either sign whose size lies in [smallest, largest],
// every binade between them about equally likely.
inline float either_sign_rate(engine &g, double smallest, double largest) {
  const int low = std::ilogb(smallest);
  const int high = std::ilogb(largest);
  double size = 0.0;
  do {
    const double significand = 1.0 + unit(g);
    size = std::ldexp(significand, uniform(g, low, high));
  } while (size < smallest || size > largest);
  return static_cast<float>(coin(g) ? size : -size);
}

// x^n by repeated squaring.
inline double power(double x, uint64_t n) {
  double result = 1.0;
  for (; n != 0; n >>= 1, x *= x) {
    if ((n & 1) != 0) {
      result *= x;
    }
  }
  return result;
}

// The payment that clears the principal exactly, untruncated; the
// principal itself for a term of no months.
inline double instalment(int32_t principal, int32_t years, float annual_rate) {
  if (years <= 0) {
    return principal;
  }
  const double r = static_cast<double>(annual_rate) / 1200.0;
  const uint64_t months = 12 * static_cast<uint64_t>(years);
  if (r == 0.0) {
    return principal / static_cast<double>(months);
  }
  return principal * r / (1.0 - 1.0 / power(1.0 + r, months));
}

inline int32_t clamp_payment(double value) {
  if (!(value > -2147483648.0)) {
    return INT32_MIN;
  }
  if (value >= 2147483647.0) {
    return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

// Any bit pattern: infinities, not-a-number, subnormals, huge and tiny.
inline float any_float(engine &g) { return std::bit_cast<float>(static_cast<uint32_t>(g())); }

inline int32_t any_bits(engine &g) { return loan::wrap(static_cast<uint32_t>(g())); }

// Rates where the arithmetic has its special regimes.
inline float special_rate(engine &g) {
  switch (uniform(g, 0, 11)) {
  case 0:
    return 0.0F;
  case 1:
    return -0.0F;
  case 2: { // tiny
    const float significand = uniform_rate(g, -1.0, 1.0);
    return std::ldexp(significand, uniform(g, -80, -20));
  }
  case 3:
    return uniform_rate(g, -2400.5, -2399.5); // monthly rate near -2
  case 4:
    return uniform_rate(g, -1200.5, -1199.5); // monthly rate near -1
  case 5:
    return uniform_rate(g, -4000.0, 4000.0);
  case 6: { // huge
    const float significand = uniform_rate(g, -1.0, 1.0);
    return std::ldexp(significand, uniform(g, 10, 127));
  }
  case 7:
    return std::numeric_limits<float>::quiet_NaN();
  case 8:
    return coin(g) ? std::numeric_limits<float>::infinity()
                   : -std::numeric_limits<float>::infinity();
  case 9:
    return static_cast<float>(uniform(g, -3000, 3000)); // whole percentages
  case 10:
    return uniform_rate(g, -1.0, 1.0);
  default:
    return any_float(g);
  }
}

inline int32_t any_int(engine &g) {
  switch (uniform(g, 0, 3)) {
  case 0:
    return uniform(g, -20, 20);
  case 1:
    return uniform(g, -100000, 100000);
  case 2:
    return coin(g) ? INT32_MAX - uniform(g, 0, 1000) : INT32_MIN + uniform(g, 0, 1000);
  default:
    return any_bits(g);
  }
}

// Terms whose month count 12 x years wraps around to a small value.
inline int32_t wrapping_years(engine &g) {
  const int32_t near[] = {357913942, 715827883, 1073741824, 178956971, INT32_MAX - 3};
  const int32_t base = near[below(g, 5)];
  const int32_t years = base + uniform(g, -3, 3);
  return coin(g) ? years : -years;
}

// j/k of 2^32, cut to a whole number, for k of 1 to 16 and j of 1 to k.
inline uint32_t fraction_of_range(engine &g) {
  const uint64_t k = 1 + below(g, 16);
  const uint64_t j = 1 + below(g, k);
  return static_cast<uint32_t>((j << 32) / k);
}

// --- the kinds of records

// Ordinary loans, payments within 10 % of the instalment.
inline loan_record everyday(engine &g) {
  loan_record r;
  r.principal = uniform(g, 1000, 50000000);
  r.years = uniform(g, 1, 40);
  r.annual_rate = uniform_rate(g, 0.25, 18.0);
  const double exact = instalment(r.principal, r.years, r.annual_rate);
  r.payment = clamp_payment(exact * uniform_real(g, 0.9, 1.1));
  return r;
}

// Payments within a few units of the instalment: every month counts.
inline loan_record boundary(engine &g) {
  loan_record r = everyday(g);
  const double exact = instalment(r.principal, r.years, r.annual_rate);
  r.payment = clamp_payment(std::floor(exact) + uniform(g, -3, 3));
  return r;
}

// A loan book: terms of 5 to 30 years, each payment the instalment
// rounded to a unit, give or take up to 3 units. The balance ends within
// a few hundred units of zero, where no bound settles the verdict and
// every month is stepped.
inline loan_record instalment_book(engine &g) {
  loan_record r;
  r.principal = uniform(g, 1000, 50000000);
  r.years = uniform(g, 5, 30);
  r.annual_rate = uniform_rate(g, 0.25, 18.0);
  const double exact = instalment(r.principal, r.years, r.annual_rate);
  r.payment = clamp_payment(std::round(exact) + uniform(g, -3, 3));
  return r;
}

// Hostile records with terms short enough for the plain loop.
inline loan_record hostile(engine &g) {
  loan_record r;
  r.principal = any_int(g);
  r.payment = any_int(g);
  do {
    r.years = below(g, 10) == 0 ? wrapping_years(g) : uniform(g, -2, 60);
  } while (loan::month_count(r.years) > 2000);
  r.annual_rate = special_rate(g);
  return r;
}

// Terms of 1.2 to 2.1 billion months, half of them with a payment near the
// first month's interest, where the balance drifts slowly.
inline loan_record long_term(engine &g) {
  loan_record r = hostile(g);
  r.years = uniform(g, 100000000, 178956970);
  if (coin(g)) {
    r.annual_rate = uniform_rate(g, -20.0, 20.0);
    const double monthly = static_cast<double>(r.annual_rate) / 1200.0;
    r.payment = clamp_payment(monthly * r.principal + uniform(g, -100, 100));
  }
  return r;
}

// The longest terms, small rates and payments near the 32-bit limits, so
// that the balance wraps around month after month.
inline loan_record wrapping(engine &g) {
  loan_record r;
  r.principal = any_int(g);
  r.payment = coin(g) ? INT32_MAX - uniform(g, 0, 100000000) : INT32_MIN + uniform(g, 0, 100000000);
  if (below(g, 4) == 0) {
    r.payment = any_int(g);
  }
  r.years = uniform(g, 178956000, 178956970);
  r.annual_rate = either_sign_rate(g, 1e-25, 10.0);
  return r;
}

// The longest terms, rates of 0.001 to 3 % a year of either sign, and
// payments that carry the balance around the 32-bit range about once a
// month, once in three months, or anywhere: the slowest kind.
inline loan_record small_rates(engine &g) {
  loan_record r;
  r.principal = any_int(g);
  const uint64_t kind = below(g, 5);
  const int32_t near = kind < 2 ? INT32_MAX : 1431655765; // 2^31 - 1, 2^32 / 3
  const int32_t payment = near - uniform(g, 0, 100000000);
  r.payment = kind == 4 ? any_int(g) : coin(g) ? payment : -payment;
  r.years = uniform(g, 178956000, 178956970);
  r.annual_rate = either_sign_rate(g, 1e-3, 3.0);
  return r;
}

// The longest terms, payments near j/k of 2^32 for k up to 16 and monthly
// rates of 2^-26 to 2^-18 of either sign: the balance laps the 32-bit
// range in near-rational steps, where no run of one or two months lasts.
inline loan_record lapping(engine &g) {
  loan_record r;
  r.principal = any_int(g);
  const uint32_t fraction = fraction_of_range(g);
  const int32_t offset = uniform(g, -1000000, 1000000);
  r.payment = loan::wrap(fraction + static_cast<uint32_t>(offset));
  r.years = uniform(g, 178956000, 178956970);
  r.annual_rate = either_sign_rate(g, 1200.0 * 0x1p-26, 1200.0 * 0x1p-18);
  return r;
}

// Terms of 4,096 to 2 million months, every binade of them about equally
// likely, monthly rates of 2^-26 to 2^-16 of either sign, and payments that
// lap the 32-bit range: near j/k of 2^32 (within a few units or within a
// million), near the 32-bit limits, or anything at all. Such batches are
// stepped month after month rather than jumped over.
inline loan_record lapping_terms(engine &g) {
  loan_record r = lapping(g);
  const uint64_t kind = below(g, 4);
  if (kind == 0) {
    const uint32_t fraction = fraction_of_range(g);
    const int32_t units = uniform(g, -5, 5);
    r.payment = loan::wrap(fraction + static_cast<uint32_t>(units));
  } else if (kind == 1) {
    const int32_t offset = uniform(g, 0, 1000000);
    r.payment = coin(g) ? INT32_MAX - offset : INT32_MIN + offset;
  } else if (kind == 2) {
    r.payment = any_bits(g);
  }
  const int binade = uniform(g, 12, 20);
  const double months = std::ldexp(1.0 + unit(g), binade);
  r.years = static_cast<int32_t>(months / 12.0);
  r.annual_rate = either_sign_rate(g, 1200.0 * 0x1p-26, 1200.0 * 0x1p-16);
  return r;
}

// Records near the places where one rounding decides the verdict: round
// and hair-off-round rates, principals whose interest is likely exact,
// payments near the first month's interest or the instalment, anything at
// all mixed in; terms of up to max_years years, and a few of zero or less.
inline loan_record rounding_edges(engine &g, int32_t max_years) {
  loan_record r;
  switch (below(g, 5)) {
  case 0: { // a rate as people write it: 6.5, 12.25, 0.125
    constexpr double tens[] = {1.0, 10.0, 100.0, 1000.0};
    const auto digits = static_cast<double>(below(g, 30000));
    r.annual_rate = static_cast<float>(digits / tens[below(g, 4)]);
    break;
  }
  case 1:
    r.annual_rate = static_cast<float>(uniform(g, 1, 100));
    break;
  case 2: // any binary32 of moderate size
    r.annual_rate =
        std::bit_cast<float>(static_cast<uint32_t>(0x3A000000U + below(g, 0x0A000000U)));
    break;
  case 3: // anything at all, specials included
    r.annual_rate = any_float(g);
    break;
  default: { // a hair off a round rate
    const auto round = static_cast<float>(uniform(g, 1, 40));
    r.annual_rate = std::nextafter(round, coin(g) ? 0.0F : 100.0F);
    break;
  }
  }
  switch (below(g, 6)) {
  case 0:
    r.principal = uniform(g, 1, 1000);
    break;
  case 1:
    r.principal = uniform(g, 0, 999999);
    break;
  case 2: // whole multiples of 100 and 1200 make exact interest likely
    r.principal = 100 * uniform(g, 0, 19999);
    r.principal *= coin(g) ? 12 : 1;
    break;
  case 3:
    r.principal = any_bits(g);
    break;
  case 4: // at the 32-bit limits
    r.principal = coin(g) ? INT32_MAX - uniform(g, 0, 99) : INT32_MIN + uniform(g, 0, 99);
    break;
  default:
    r.principal = -uniform(g, 0, 99999);
    break;
  }
  r.years = below(g, 20) == 0 ? uniform(g, -3, 3) : uniform(g, 0, max_years);
  double target = 0.0;
  switch (below(g, 4)) {
  case 0: // the first month's interest
    target = r.principal * (static_cast<double>(r.annual_rate) / 1200.0);
    break;
  case 1:
    target = instalment(r.principal, r.years, r.annual_rate);
    break;
  case 2:
    target = 100.0 * static_cast<double>(below(g, 1000));
    break;
  default:
    r.payment = any_bits(g);
    return r;
  }
  r.payment =
      std::fabs(target) < 2.0e9 ? static_cast<int32_t>(target) + uniform(g, -2, 2) : any_bits(g);
  return r;
}

// The kinds above in turn, record `i` of a run the kind i % 5: everyday,
// boundary, loan book, hostile, rounding edges of up to max_years years.
inline loan_record mixed(engine &g, uint64_t i, int32_t max_years) {
  switch (i % 5) {
  case 0:
    return everyday(g);
  case 1:
    return boundary(g);
  case 2:
    return instalment_book(g);
  case 3:
    return hostile(g);
  default:
    return rounding_edges(g, max_years);
  }
}

} // namespace gen
