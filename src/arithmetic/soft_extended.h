// The x87 80-bit extended arithmetic of the verdict done with integers, for
// processors without that format (aarch64's long double is binary128, whose
// longer significand rounds differently and flips verdicts). Results are bit
// for bit those of the x87 with round to nearest, ties to even.
//
// Closed domain: every value is a monthly rate made from a binary32 or the
// result of mul or add on such values, so magnitudes stay between 2^-156
// and far below overflow, and no result is ever subnormal.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace soft {

__extension__ typedef unsigned __int128 uint128;

// The x87 register layout: a significand with its integer bit on top, and
// the sign above a 15-bit exponent biased by 16383.
struct value {
  uint64_t significand = 0;
  uint16_t sign_exponent = 0;
};

namespace detail {

constexpr uint16_t sign_bit = 0x8000;
constexpr uint16_t exponent_mask = 0x7FFF;
constexpr int32_t bias = 16383;
constexpr uint64_t integer_bit = uint64_t{1} << 63;
constexpr uint64_t quiet_bit = uint64_t{1} << 62;

// What the x87 makes of an invalid operation such as inf * 0.
constexpr value default_nan{integer_bit | quiet_bit, 0xFFFF};

// A finite non-zero value taken apart: magnitude = significand * 2^exponent,
// with bit 63 of the significand set.
struct unpacked {
  bool negative;
  int32_t exponent;
  uint64_t significand;
};

inline uint16_t sign_of(bool negative) { return negative ? sign_bit : uint16_t{0}; }

inline bool negative(value x) { return (x.sign_exponent & sign_bit) != 0; }

inline bool is_special(value x) { return (x.sign_exponent & exponent_mask) == exponent_mask; }

inline bool is_nan(value x) { return is_special(x) && (x.significand << 1) != 0; }

inline bool is_any_zero(value x) {
  return (x.sign_exponent & exponent_mask) == 0 && x.significand == 0;
}

inline value infinity(bool negative) {
  return {integer_bit, static_cast<uint16_t>(sign_of(negative) | exponent_mask)};
}

inline unpacked unpack(value x) {
  return {negative(x), (x.sign_exponent & exponent_mask) - bias - 63, x.significand};
}

// Precondition: n != 0.
inline unpacked unpack(int32_t n) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const int shift = std::countl_zero(magnitude);
  return {n < 0, -shift, magnitude << shift};
}

// Precondition: bit 63 of significand set.
inline value pack(bool is_negative, int32_t exponent, uint64_t significand) {
  const int32_t biased = exponent + 63 + bias;
  assert(biased > 0 && "results are never subnormal in this domain");
  if (biased >= exponent_mask) {
    return infinity(is_negative);
  }
  return {significand, static_cast<uint16_t>(sign_of(is_negative) | biased)};
}

inline int countl_zero(uint128 x) {
  const auto high = static_cast<uint64_t>(x >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<uint64_t>(x));
}

// Rounds magnitude * 2^exponent to 64 bits, nearest, ties to even; sticky
// says the true magnitude lies a little above the one given.
// Precondition: magnitude != 0.
inline value round_pack(bool is_negative, int32_t exponent, uint128 magnitude, bool sticky) {
  const int shift = countl_zero(magnitude);
  magnitude <<= shift;
  exponent = exponent - shift + 64;
  auto high = static_cast<uint64_t>(magnitude >> 64);
  const auto low = static_cast<uint64_t>(magnitude);
  constexpr uint64_t half = uint64_t{1} << 63;
  if (low > half || (low == half && (sticky || (high & 1) != 0))) {
    ++high;
    if (high == 0) {
      high = integer_bit;
      ++exponent;
    }
  }
  return pack(is_negative, exponent, high);
}

inline value from_int(int32_t n) {
  if (n == 0) {
    return {};
  }
  const unpacked u = unpack(n);
  return pack(u.negative, u.exponent, u.significand);
}

// Exact, like the x87 load: a signalling not-a-number comes out quiet.
inline value from_float(float f) {
  const auto bits = std::bit_cast<uint32_t>(f);
  const bool is_negative = (bits >> 31) != 0;
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  if (exponent == 0xFF) {
    if (fraction == 0) {
      return infinity(is_negative);
    }
    const uint64_t payload = static_cast<uint64_t>(fraction) << 40;
    return {integer_bit | quiet_bit | payload,
            static_cast<uint16_t>(sign_of(is_negative) | exponent_mask)};
  }
  if (exponent == 0 && fraction == 0) {
    return {0, sign_of(is_negative)};
  }
  const uint64_t significand = exponent == 0 ? fraction : (fraction | 0x800000U);
  const int32_t scale = exponent == 0 ? -149 : static_cast<int32_t>(exponent) - 150;
  const int shift = std::countl_zero(significand);
  return pack(is_negative, scale - shift, significand << shift);
}

// x / d rounded once; the remainder only tells whether it was exact.
inline value divide(value x, uint32_t d) {
  if (is_special(x) || is_any_zero(x)) {
    return x;
  }
  const unpacked u = unpack(x);
  const uint128 numerator = static_cast<uint128>(u.significand) << 64;
  return round_pack(u.negative, u.exponent - 64, numerator / d, numerator % d != 0);
}

// Both finite and non-zero.
inline value add_finite(unpacked a, unpacked b) {
  if (b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand)) {
    std::swap(a, b);
  }
  const int32_t distance = a.exponent - b.exponent;
  // Bit 126 on top leaves room for the carry of a sum.
  const uint128 big = static_cast<uint128>(a.significand) << 63;
  const uint128 wide = static_cast<uint128>(b.significand) << 63;
  // Bits shifted out of the smaller operand only matter as a sticky bit:
  // they then lie over 60 places below the rounding position, so folding
  // them into bit 0 cannot move the result across a rounding boundary.
  uint128 small = 1;
  if (distance < 127) {
    small = wide >> distance;
    if ((small << distance) != wide) {
      small |= 1;
    }
  }
  const uint128 magnitude = a.negative == b.negative ? big + small : big - small;
  if (magnitude == 0) {
    return {};
  }
  return round_pack(a.negative, a.exponent - 63, magnitude, false);
}

// Orders by magnitude: exponent, then significand (infinity on top).
inline uint128 magnitude_key(value x) {
  return (static_cast<uint128>(x.sign_exponent & exponent_mask) << 64) | x.significand;
}

// Neither is not-a-number.
inline int compare(value a, value b) {
  if (is_any_zero(a) && is_any_zero(b)) {
    return 0;
  }
  if (negative(a) != negative(b)) {
    return negative(a) ? -1 : 1;
  }
  const uint128 ka = magnitude_key(a);
  const uint128 kb = magnitude_key(b);
  const int order = ka < kb ? -1 : (ka > kb ? 1 : 0);
  return negative(a) ? -order : order;
}

} // namespace detail

// (annual_rate / 100) / 12: two roundings, in this order.
inline value monthly_rate(float annual_rate) {
  return detail::divide(detail::divide(detail::from_float(annual_rate), 100), 12);
}

// rate * n, rounded once.
inline value mul(value rate, int32_t n) {
  using namespace detail;
  if (is_nan(rate)) {
    return rate;
  }
  const bool is_negative = negative(rate) != (n < 0);
  if (is_special(rate)) {
    return n == 0 ? default_nan : infinity(is_negative);
  }
  if (n == 0 || is_any_zero(rate)) {
    return {0, sign_of(is_negative)};
  }
  const unpacked r = unpack(rate);
  const unpacked m = unpack(n);
  const uint128 product = static_cast<uint128>(r.significand) * m.significand;
  return round_pack(is_negative, r.exponent + m.exponent, product, false);
}

// x + n, rounded once.
inline value add(value x, int32_t n) {
  using namespace detail;
  if (is_special(x)) {
    return x;
  }
  if (n == 0) {
    return is_any_zero(x) ? value{} : x; // +0 + -0 is +0
  }
  if (is_any_zero(x)) {
    return from_int(n);
  }
  return add_finite(unpack(x), unpack(n));
}

// x >= n; false when x is not a number.
inline bool greater_equal(value x, int32_t n) {
  return !detail::is_nan(x) && detail::compare(x, detail::from_int(n)) >= 0;
}

// Truncation toward zero; not-a-number and values whose truncation leaves
// the 32-bit range give INT32_MIN.
inline int32_t to_int32(value x) {
  using namespace detail;
  if (is_special(x)) {
    return INT32_MIN;
  }
  const int32_t scale = (x.sign_exponent & exponent_mask) - bias;
  if (is_any_zero(x) || scale < 0) {
    return 0;
  }
  if (scale > 31) {
    return INT32_MIN;
  }
  const uint64_t whole = x.significand >> (63 - scale);
  if (negative(x)) {
    return whole > uint64_t{1} << 31 ? INT32_MIN
                                     : static_cast<int32_t>(-static_cast<int64_t>(whole));
  }
  return whole > uint64_t{INT32_MAX} ? INT32_MIN : static_cast<int32_t>(whole);
}

inline bool is_zero(value x) { return detail::is_any_zero(x); }

// x * 2^64 cut toward zero. Precondition: |x| < 1/2.
inline int64_t scaled_by_2_64(value x) {
  using namespace detail;
  if (is_any_zero(x)) {
    return 0;
  }
  const unpacked u = unpack(x);
  const int32_t shift = -(u.exponent + 64);
  assert(!is_special(x) && shift >= 1);
  if (shift >= 64) {
    return 0;
  }
  const auto magnitude = static_cast<int64_t>(u.significand >> shift);
  return u.negative ? -magnitude : magnitude;
}

// Biased exponent with the sign bit on top, as in the x87 pattern. Two
// finite non-zero values share it exactly when they have the same sign and
// lie in the same binade, so they round on the same grid.
inline uint16_t sign_exponent(value x) { return x.sign_exponent; }

// Nearest double, for estimates only: never used to decide a verdict
// without an error bound.
inline double to_double(value x) {
  using namespace detail;
  const double sign = negative(x) ? -1.0 : 1.0;
  if (is_nan(x)) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }
  if (is_special(x)) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (is_any_zero(x)) {
    return sign * 0.0;
  }
  return sign * std::ldexp(static_cast<double>(x.significand), unpack(x).exponent);
}

} // namespace soft
