// Extended-format arithmetic used by the verdict, done by the x87 itself:
// 80-bit format (64-bit significand, 15-bit exponent), round to nearest,
// ties to even, after every single operation.
#pragma once

#include "balance_range.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the x87 extended format");

namespace x87 {

using value = long double;

// (annual_rate / 100) / 12: two roundings, in this order.
inline value monthly_rate(float annual_rate) {
  const value per_year = static_cast<value>(annual_rate) / 100.0L;
  return per_year / 12.0L;
}

// rate * n, rounded once.
inline value mul(value rate, int32_t n) { return rate * static_cast<value>(n); }

// x + n, rounded once.
inline value add(value x, int32_t n) { return static_cast<value>(n) + x; }

// x >= n; false when x is not a number.
inline bool greater_equal(value x, int32_t n) { return x >= static_cast<value>(n); }

// Truncation toward zero; not-a-number and values whose truncation leaves
// the 32-bit range give INT32_MIN.
inline int32_t to_int32(value x) {
  if (!(x > loan::cut_below && x < loan::cut_above)) {
    return INT32_MIN;
  }
  // A plain cast switches the x87 rounding mode twice per conversion, which
  // stalls the pipeline; rounding in the current mode (within one unit of x
  // whatever the mode) and stepping back toward zero gives the same result.
  const int64_t rounded = std::llrint(x);
  const auto back = static_cast<value>(rounded);
  const int64_t cut = x >= 0.0L ? rounded - (back > x) : rounded + (back < x);
  return static_cast<int32_t>(cut);
}

inline bool is_zero(value x) { return x == 0.0L; }

// x * 2^64 cut toward zero. Precondition: |x| < 1/2, so the result fits
// int64_t.
inline int64_t scaled_by_2_64(value x) {
  assert(std::abs(x) < 0.5L);
  return static_cast<int64_t>(x * 0x1p64L);
}

// Biased exponent with the sign bit on top (the upper 16 bits of the
// 80-bit pattern). Two finite non-zero values share it exactly when they
// have the same sign and lie in the same binade, so they round on the same
// grid.
inline uint16_t sign_exponent(value x) {
  uint16_t top = 0;
  std::memcpy(&top, reinterpret_cast<const unsigned char *>(&x) + 8, sizeof top);
  return top;
}

// Nearest double, for estimates only: never used to decide a verdict
// without an error bound.
inline double to_double(value x) { return static_cast<double>(x); }

} // namespace x87
