// Seeded generators of loan records for differential tests and benchmarks.
#pragma once

#include "month_step.h"
#include "repayment_verdict.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace gen {

using engine = std::mt19937_64;

inline int32_t uniform(engine &g, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(g));
}

inline float uniform_rate(engine &g, double low, double high) {
  return static_cast<float>(std::uniform_real_distribution<double>(low, high)(g));
}

// An annual rate of either sign whose size is 10^e, e spread evenly over
// [lowest, highest].
inline float either_sign_rate(engine &g, double lowest, double highest) {
  const double size = std::pow(10.0, std::uniform_real_distribution<double>(lowest, highest)(g));
  return static_cast<float>(uniform(g, 0, 1) == 0 ? size : -size);
}

// The payment that clears the principal exactly, untruncated.
inline double instalment(int32_t principal, int32_t years, float annual_rate) {
  const double r = static_cast<double>(annual_rate) / 1200.0;
  const double n = 12.0 * years;
  if (r == 0.0) {
    return principal / n;
  }
  return principal * r / (1.0 - std::pow(1.0 + r, -n));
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

// Ordinary loans, payments within 10 % of the instalment.
inline loan_record everyday(engine &g) {
  loan_record r;
  r.principal = uniform(g, 1000, 50000000);
  r.years = uniform(g, 1, 40);
  r.annual_rate = uniform_rate(g, 0.25, 18.0);
  const double exact = instalment(r.principal, r.years, r.annual_rate);
  r.payment = clamp_payment(exact * std::uniform_real_distribution<double>(0.9, 1.1)(g));
  return r;
}

// Payments within a few units of the instalment: every month counts.
inline loan_record boundary(engine &g) {
  loan_record r = everyday(g);
  const double exact = instalment(r.principal, r.years, r.annual_rate);
  r.payment = clamp_payment(std::floor(exact) + uniform(g, -3, 3));
  return r;
}

// Any bit pattern: infinities, not-a-number, subnormals, huge and tiny.
inline float any_float(engine &g) { return std::bit_cast<float>(static_cast<uint32_t>(g())); }

// Rates where the arithmetic has its special regimes.
inline float special_rate(engine &g) {
  switch (uniform(g, 0, 11)) {
  case 0:
    return 0.0F;
  case 1:
    return -0.0F;
  case 2:
    return std::ldexp(uniform_rate(g, -1.0, 1.0), uniform(g, -80, -20)); // tiny
  case 3:
    return uniform_rate(g, -2400.5, -2399.5); // monthly rate near -2
  case 4:
    return uniform_rate(g, -1200.5, -1199.5); // monthly rate near -1
  case 5:
    return uniform_rate(g, -4000.0, 4000.0);
  case 6:
    return std::ldexp(uniform_rate(g, -1.0, 1.0), uniform(g, 10, 127)); // huge
  case 7:
    return std::numeric_limits<float>::quiet_NaN();
  case 8:
    return uniform(g, 0, 1) == 0 ? std::numeric_limits<float>::infinity()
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
    return uniform(g, 0, 1) == 0 ? INT32_MAX - uniform(g, 0, 1000)
                                 : INT32_MIN + uniform(g, 0, 1000);
  default:
    return static_cast<int32_t>(static_cast<uint32_t>(g()));
  }
}

// Terms whose month count 12 x years wraps around to a small value.
inline int32_t wrapping_years(engine &g) {
  const int32_t near[] = {357913942, 715827883, 1073741824, 178956971, INT32_MAX - 3};
  const int32_t base = near[uniform(g, 0, 4)] + uniform(g, -3, 3);
  return uniform(g, 0, 1) == 0 ? base : -base;
}

// Hostile records with terms short enough for the plain loop.
inline loan_record hostile(engine &g) {
  loan_record r;
  r.principal = any_int(g);
  r.payment = any_int(g);
  do {
    r.years = uniform(g, 0, 9) == 0 ? wrapping_years(g) : uniform(g, -2, 60);
  } while (loan::month_count(r.years) > 2000);
  r.annual_rate = special_rate(g);
  return r;
}

} // namespace gen
