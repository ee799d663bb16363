#include "number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The digits shift the exponent by at most their count, which stays far
// below this, so a written exponent beyond it means overflow or underflow
// whatever the digits are and can be held here.
constexpr std::int64_t exponent_cap = 1'000'000'000'000'000'000;

// 0.d * 10^100000 with d non-zero is above every finite binary32 and
// 0.d * 10^-100000 below half the least subnormal, so clamping the exponent
// to this keeps the rounded value (for hex, 2^100000 does the same).
constexpr std::int64_t text_exponent_limit = 100'000;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

char digit_char(int digit) { return "0123456789abcdef"[digit]; }

} // namespace

void number_text::add_digit(int digit) {
  has_digits_ = true;
  const bool significant = count_ != 0 || digit != 0;
  if (!significant) {
    // Leading zeros after the point move the value down a place.
    if (after_point_) {
      scale_ = saturating_add(scale_, -1);
    }
    return;
  }
  if (!after_point_) {
    scale_ = saturating_add(scale_, 1);
  }
  const std::size_t limit = hex_ ? max_hex_digits : max_decimal_digits;
  if (count_ < limit) {
    digits_[count_++] = digit_char(digit);
  } else if (digit != 0) {
    sticky_ = true;
  }
}

void number_text::add_exponent_digit(int digit) {
  exponent_has_digits_ = true;
  exponent_ =
      exponent_ > exponent_cap / 10 ? exponent_cap : std::min(exponent_ * 10 + digit, exponent_cap);
}

std::int64_t number_text::total_exponent() const {
  std::int64_t exponent = 0;
  if (exponent_has_digits_) {
    exponent = exponent_negative_ ? -exponent_ : exponent_;
  }
  // A hex digit place is four binary places.
  const std::int64_t scale = hex_ ? std::clamp(scale_, -exponent_cap, exponent_cap) * 4 : scale_;
  return std::clamp(saturating_add(scale, exponent), -text_exponent_limit, text_exponent_limit);
}

// m and 10^k (k <= 22) are exact doubles for m < 2^53, so m * 10^k and
// m / 10^k are the correctly rounded doubles of the decimal. Rounding that
// double to binary32 again gives the binary32 nearest the decimal unless the
// double sits exactly on a binary32 halfway point (the decimal then lies
// within half a double unit of it, on either side); such values, and those
// outside the normal binary32 range, are left to the exact path.
bool short_decimal(std::uint64_t mantissa, std::int64_t power, bool negative, float &result) {
  if (mantissa >= (std::uint64_t{1} << 53) || power < -22 || power > 22) {
    return false;
  }
  static constexpr double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const auto m = static_cast<double>(mantissa);
  const double near = power >= 0 ? m * tens[power] : m / tens[-power];
  if (near != 0.0 && !(near >= 0x1p-126 && near < 0x1p127)) {
    return false;
  }
  constexpr std::uint64_t below_binary32 = (std::uint64_t{1} << 29) - 1;
  if ((std::bit_cast<std::uint64_t>(near) & below_binary32) == std::uint64_t{1} << 28) {
    return false;
  }
  const auto rounded = static_cast<float>(near);
  result = negative ? -rounded : rounded;
  return true;
}

float rounded_rate(const unrounded_rate &rate) {
  float result = 0.0F;
  if (short_decimal(rate.mantissa, -rate.fraction, rate.negative, result)) {
    return result;
  }
  // The digits, with zeros before them where the point comes first: 5 *
  // 10^-3 is .005.
  std::array<char, 24> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), rate.mantissa);
  const auto count = static_cast<int>(written.ptr - text.data());
  const int zeros = std::max(0, rate.fraction - count);
  number_text number;
  if (rate.negative) {
    number.set_negative();
  }
  const int digits = zeros + count;
  for (int k = 0; k < digits; ++k) {
    if (k == digits - rate.fraction) {
      number.add_point();
    }
    number.add_digit(k < zeros ? 0 : text[static_cast<std::size_t>(k - zeros)] - '0');
  }
  return number.value();
}

bool number_text::short_value(float &result) const {
  if (hex_ || sticky_ || count_ > 15) {
    return false;
  }
  std::uint64_t mantissa = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(digits_[i] - '0');
  }
  const std::int64_t power = count_ == 0 ? 0 : total_exponent() - static_cast<std::int64_t>(count_);
  return short_decimal(mantissa, power, negative_, result);
}

float number_text::value() const {
  if (float result = 0.0F; short_value(result)) {
    return result;
  }
  // Sign, "0x0.", the digits, a sticky digit, the exponent and the end.
  char text[1 + 4 + max_decimal_digits + 1 + 1 + 24 + 1];
  char *out = text;
  if (negative_) {
    *out++ = '-';
  }
  *out++ = '0';
  if (count_ != 0) {
    if (hex_) {
      *out++ = 'x';
      *out++ = '0';
    }
    *out++ = '.';
    out = std::copy(digits_, digits_ + count_, out);
    if (sticky_) {
      *out++ = '1';
    }
    *out++ = hex_ ? 'p' : 'e';
    out = std::to_chars(out, text + sizeof text - 1, total_exponent()).ptr;
  }
  *out = '\0';
  return std::strtof(text, nullptr);
}

float number_text::infinity() const {
  const float inf = std::numeric_limits<float>::infinity();
  return negative_ ? -inf : inf;
}

float number_text::not_a_number() const {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return negative_ ? std::copysign(nan, -1.0F) : nan;
}
