// A month in 64-bit integers for rates up to 2^30 in size, and for
// larger, infinite or not-a-number rates, several times faster than the
// extended-format month it stands for. Where its result is certain it is
// that month's bit for bit; elsewhere (balances whose value after interest
// lies within 2^-29 of a whole number, a few in a billion, or just past
// either end of the 32-bit range, and rates between 2^30 and 2^34 in size)
// the caller takes the extended-format month.
//
// Why it is certain. Take a balance b (|b| <= 2^31) and v = b + rate * b
// exactly. Split the rate into a whole number k and a part r = rate - k
// with |r| < 1/2 (exact: r is a multiple of the rate's last place). Then w
// = (1 + k) * b + s * b / 2^64, with s = r * 2^64 cut toward zero, is exact
// in 128 bits and within 2^-64 * 2^31 = 2^-33 of v.
//
// In the code k is `whole` (factor_ = 1 + k), r is `part` and s is
// `scaled_`; certain() holds w as `below` = floor(w) and `fraction`, the
// 64 bits of w - floor(w) taken from the 128-bit product s * b.
//
// In range. Where w < 2^31 in size, the interest i = v - b is below 2^33
// in size; the extended format rounds it to within 2^-64 |i| < 2^-31, and
// the grown value i + b (below 2^34 in size) to within 2^-64 * 2^34 =
// 2^-30: the grown value is within 2^-29.4 of v, so within 2^-29 of w. When
// w lies at least that far from every whole number both lie strictly
// between the same two neighbouring whole numbers, on the same side of
// zero, and cut toward zero to the same one. When that one is in the 32-bit
// range, the grown value's cut is in range too.
//
// Out of range. With |rate| <= 2^30 + 1/2 the interest is below 2^62 in
// size and the grown value below 2^62 + 2^31: each rounding moves it by at
// most 2^-2, so the grown value is within 0.51 of w. Where w >= 2^31 + 1 or
// w < -2^31 - 2, the grown value is at least 2^31 or below -2^31 - 1, and
// the month cuts it to INT32_MIN, as it does not-a-number. For |rate| >=
// 2^33 (an estimate of at least 2^34 ensures it) or a rate not a number,
// that happens to every balance but zero: the interest is at least 2^33 in
// size, infinite or not a number. Zero, whose month depends on whether the
// rate is finite, takes the extended-format month.
//
// Toward zero. For -2^-31 < rate <= -2^-63 (`toward_zero_`) every balance
// but zero moves one unit toward zero before the payment, with no product
// at all. The estimate is within a relative 2^-53 of the rate, so the
// estimates from -tiniest_toward_zero to -largest_toward_zero ensure the
// range. Take b != 0, 2^e <= |b| < 2^(e+1), e <= 31. The interest i =
// fl(rate * b) has the sign opposite to b's; |rate * b| < 2^-31 * 2^31 =
// 1, and lies more than a rounding below 1, so |i| < 1; and |rate * b| >
// 2^-63 |b|, a value of the grid, so |i| >= 2^-63 |b| >= 2^(e-63), the
// spacing of the grid at |b| and twice that below it. So b + i lies
// strictly between b - sign(b) and b, at least a spacing from b: rounding
// is monotone and both are on the grid, so the grown value lies from b -
// sign(b) up to, not at, b, and the cut toward zero gives b - sign(b), in
// the 32-bit range. At b = 0 the interest is zero and the month only
// subtracts the payment.
#pragma once

#include "month_step.h"

#include <cassert>
#include <cmath>
#include <cstdint>

namespace loan {

__extension__ typedef __int128 int128;

// The month map of one rate and payment.
class integer_month {
public:
  // The largest estimate for which the argument above holds ("in range",
  // "out of range"); the split part below 1/2 is checked too.
  static constexpr double largest_split_rate = 0x1p30;
  // Below this the interest of most balances is within the margin of
  // 2^-29 of zero, where the integers are not certain: the extended month
  // is taken at once.
  static constexpr double smallest_split_rate = 0x1p-56;
  // An estimate at least this large in size means |rate| >= 2^33, so every
  // balance but zero leaves the range.
  static constexpr double resetting_rate = 0x1p34;

  // Negative estimates from -tiniest_toward_zero to -largest_toward_zero
  // mean -2^-31 < rate <= -2^-63 (room for the estimate's own rounding):
  // every balance but zero moves one unit toward zero before the payment.
  // The interest is below one unit in size, and at least 2^-63 |b|, which
  // is at least the spacing of the grown value's grid below |b| (half b's
  // own spacing of 2^(e-63), 2^e <= |b| < 2^(e+1), or less at a power of
  // two), so the grown value lies strictly between b and b - sign(b).
  static constexpr double tiniest_toward_zero = 0x1.0000000001p-63;
  static constexpr double largest_toward_zero = 0x1.ffffffffffp-32;
  // The rate within a relative 2^-53 of the estimate: above 2^-63 and
  // below 2^-31 in size, with |rate * b| <= 2^31 |rate| more than the
  // rounding just below 1 (2^-65) below 1.
  static_assert(tiniest_toward_zero - tiniest_toward_zero * 0x1p-53 > 0x1p-63);
  static_assert(largest_toward_zero + largest_toward_zero * 0x1p-53 < 0x1p-31);
  static_assert((largest_toward_zero + largest_toward_zero * 0x1p-53) * 0x1p31 + 0x1p-65 < 1.0);

  integer_month() = default;
  integer_month(ext::value rate, int32_t payment) : rate_(rate), payment_(payment) {
    const double estimate = ext::to_double(rate);
    if (estimate <= -tiniest_toward_zero && estimate >= -largest_toward_zero) {
      toward_zero_ = true;
      return;
    }
    if (!(std::abs(estimate) < resetting_rate)) {
      resets_ = true;
      return;
    }
    if (!(std::abs(estimate) <= largest_split_rate && std::abs(estimate) >= smallest_split_rate)) {
      return;
    }
    const auto whole = static_cast<int32_t>(std::lround(estimate));
    const ext::value part = ext::add(rate, -whole);
    if (!(std::abs(ext::to_double(part)) < 0.5)) {
      return;
    }
    in_integers_ = true;
    scaled_ = ext::scaled_by_2_64(part);
    factor_ = 1 + whole;
    // 1 + rate < 0: the grown value has the opposite sign of the balance.
    flips_ = !ext::greater_equal(rate, -1);
    // The split is exact: |k| <= 2^30, so the rate's last place divides 1
    // and r = rate - k is a multiple of it, and r's binade is no higher
    // than the rate's (k = 0, or |r| < 1/2 <= |rate|), so r fits.
    assert(std::abs(whole) <= largest_split_rate);
    assert(whole == 0 ||
           (ext::sign_exponent(part) & 0x7FFFU) <= (ext::sign_exponent(rate) & 0x7FFFU));
    // |r| < 1/2 on the extended value, not only its estimate (doubling is
    // exact), and s is r * 2^64 up to the estimate's error.
    assert(!ext::greater_equal(ext::mul(part, 2), 1) && !ext::greater_equal(ext::mul(part, -2), 1));
    assert(std::abs(ext::to_double(part) * 0x1p64 - static_cast<double>(scaled_)) <= 0x1p11);
  }

  // Whether most months go through the integers.
  bool mostly_in_integers() const { return in_integers_ || resets_ || toward_zero_; }

  int32_t operator()(int32_t balance) const {
    if (toward_zero_) {
      const uint32_t toward = balance > 0 ? 1U : balance < 0 ? ~0U : 0U;
      return wrap(static_cast<uint32_t>(balance) - toward - static_cast<uint32_t>(payment_));
    }
    int32_t next = 0;
    if (in_integers_ && certain(balance, next)) {
      return next;
    }
    if (resets_ && balance != 0) {
      return wrapping_sub(INT32_MIN, payment_);
    }
    return next_balance(rate_, balance, payment_);
  }

private:
  // The balance after one month into `next`, or false when the month is
  // not certain this way.
  bool certain(int32_t balance, int32_t &next) const {
    assert(in_integers_);
    const int128 product = static_cast<int128>(scaled_) * balance;
    const auto fraction = static_cast<uint64_t>(product);
    constexpr uint64_t margin = uint64_t{1} << 35; // 2^-29 in units of 2^-64
    // In range: w within 2^-33 of v, the interest's rounding within 2^-31,
    // the grown value's within 2^-30, all inside the margin.
    static_assert(margin == uint64_t{1} << (64 - 29) && 0x1p-33 + 0x1p-31 + 0x1p-30 < 0x1p-29);
    // Out of range: the interest below 2^62 in size, so each rounding moves
    // the grown value by at most 1/4, 0.51 with w's own error.
    static_assert((largest_split_rate + 0.5) * 0x1p31 < 0x1p62 && 0.25 + 0.25 + 0x1p-33 < 0.51);
    if (fraction - margin > ~uint64_t{0} - 2 * margin) {
      return false;
    }
    const auto high = static_cast<int64_t>(product >> 64);
    // The grown value is not whole here, so cutting toward zero takes one
    // above the floor where it is negative; its sign, and so all but
    // `high`, is known before the product. Rates below 1/2 in size, the
    // usual ones, have k = 0 and the balance's sign.
    int64_t below = balance + high;
    uint32_t rest = static_cast<uint32_t>(balance) + (balance < 0 ? 1U : 0U);
    if (factor_ != 1) {
      below = int64_t{factor_} * balance + high;
      const bool negative = (balance < 0) != flips_;
      rest = static_cast<uint32_t>(factor_) * static_cast<uint32_t>(balance) + (negative ? 1U : 0U);
    }
    if (below < INT32_MIN || below > INT32_MAX) {
      if (below > int64_t{INT32_MAX} + 1 || below < int64_t{INT32_MIN} - 3) {
        next = wrapping_sub(INT32_MIN, payment_);
        return true;
      }
      return false;
    }
    // The sign taken before the product is w's.
    assert((below < 0) == ((balance < 0) != flips_));
    rest -= static_cast<uint32_t>(payment_);
    next = wrap(rest + static_cast<uint32_t>(high));
    return true;
  }

  ext::value rate_{};
  int32_t payment_ = 0;
  bool in_integers_ = false;
  // Every balance but zero leaves the range.
  bool resets_ = false;
  // Every balance but zero moves one unit toward zero.
  bool toward_zero_ = false;
  // The rate less its nearest whole number k, times 2^64, cut toward zero.
  int64_t scaled_ = 0;
  // 1 + k.
  int32_t factor_ = 1;
  bool flips_ = false;
};

} // namespace loan
