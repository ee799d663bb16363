// A month in doubles, several lanes to a register, for rates up to 1/2 in
// size: a multiplication, an addition, a cut toward zero and a subtraction
// on a balance held as a double. Where a block of months keeps to the
// margins below, every one of them is the extended-format month's bit for
// bit; elsewhere (a value after interest within 2^-21 of a whole number,
// about one in a million, or a balance past 2^30 in size) the caller steps
// the block again in the extended format's stead (integer_month).
//
// Why it is certain. Take a balance b, |b| <= 2^31, and the extended rate
// m with its nearest double m' (`rate`, ext::to_double), |m'| <= 1/2
// (`largest_rate`), so |m' - m| <= 2^-54. The extended month cuts G =
// fl64(b + fl64(m b)) toward zero; the double month cuts g = fl53(b +
// fl53(m' b)) (`grown`). Rounding a value below 2^e in size moves it by at
// most half the spacing of the binade below 2^e: 2^(e-54) for doubles,
// 2^(e-65) for the extended format. Where the month is certified below,
// |g| < 2^31, and then the double sum before its rounding is below 2^31
// too (rounding is monotone and 2^31 a double). So, against v = b + m b
// exactly, with |m' b| <= 2^30 and |m b| < 2^31:
//   m' for m        |m' - m| |b|           <= 2^-54 * 2^31          = 2^-23
//   the product     |fl53(m' b) - m' b|    <= 2^(30-54)             = 2^-24
//   the sum         |g - (b + fl53(m' b))| <= 2^(31-54)             = 2^-23
//   the extended    |G - v|                <= 2^(31-65) + 2^(32-65) < 2^-32
// and |g - G| < 2^-23 + 2^-24 + 2^-23 + 2^-32 < 2^-21 = `margin`.
//
// Where g lies more than the margin from every whole number (its distance
// to the nearest one, |g - n|, `nearness`, exceeds it), g and G lie
// strictly between the same two neighbouring whole numbers, on the same
// side of zero, and cut toward zero to the same t (`whole`). (Where t is 0
// less is needed: only the balance 0 comes that close to it.) The extended
// month gives INT32_MIN where G's cut leaves the 32-bit range, and then
// subtracts the payment p with wrap-around. With |p| <= 2^30
// (`largest_payment`) and the double month's balance b' = t - p (exact:
// both are whole and below 2^32) at most 2^30 - 1 in size
// (`largest_balance`), t = b' + p lies in the range (so |g| < 2^31), and b' is the
// extended month's balance, in the range too. By induction every month of
// a block is exact when all of them keep both conditions: each starts
// from a balance of at most 2^31 in size.
//
// A block's months keep the smallest |g - n| and the largest |b'|
// (`watch`), and a block of any length whose months once break a
// condition stays uncertain, whatever garbage the later months compute.
// While the values stay finite the smallest and largest keep the break.
// A value leaves the finite doubles only by overflow, which a balance far
// past largest_balance precedes, and then sticks: with |m'| <= 1/2, b +
// m' b is infinite or not a number for an infinite or NaN b, and so is
// every later g and b'. A NaN never gives way to a finite value in the
// watch, then: lanes::smaller takes a NaN month (its second operand) and
// lanes::larger keeps its kept first operand against one (lanes.h); and
// certain()'s comparisons are false on NaN. No bound on a block's length
// is needed.
#pragma once

#include "balance_range.h"
#include "lanes.h"

#include <cmath>
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace loan::double_month {

// Rates (their doubles) and payments up to these in size: the argument's
// bounds on m b and on t.
constexpr double largest_rate = 0.5;
constexpr double largest_payment = 0x1p30;

// Whether a record's rate estimate and payment are within the argument's
// limits, so that its months may go through doubles.
inline bool admits(double estimate, int32_t payment) {
  return std::abs(estimate) <= largest_rate &&
         std::abs(static_cast<double>(payment)) <= largest_payment;
}

// More than the distance of g from G: see the table above.
constexpr double margin = 0x1p-21;
// |m' - m|: m' within half a unit of m, a unit of 2^-53 from 1/2 up to 1,
// so at most 2^-54 up to 1/2 (and just above it).
constexpr double rate_error = 0x1p-54;
static_assert(rate_error == 0x1p-53 / 2 && largest_rate == 0.5);
// The sizes the table rests on: m' for m at most 2^-23, the product at
// most 2^30, the extended interest below 2^31 and its sum below 2^32.
static_assert(largest_rate * 0x1p31 <= 0x1p30 && rate_error * 0x1p31 == 0x1p-23);
static_assert((largest_rate + rate_error) * 0x1p31 < 0x1p31);
static_assert(0x1p31 + (largest_rate + rate_error) * 0x1p31 < 0x1p32);
static_assert(0x1p-23 + 0x1p-24 + 0x1p-23 + 0x1p-34 + 0x1p-33 < margin);

// The largest |b'| certified: with the payment, t stays in the 32-bit
// range.
constexpr double largest_balance = 0x1p30 - 1;
static_assert(largest_balance + largest_payment <= highest_balance_value &&
              -largest_balance - largest_payment >= lowest_balance_value);

// What a block's months kept, lane by lane.
template <class L> struct watch {
  L nearness; // the smallest |g - n|
  L largest;  // the largest |b'|
};

// Before a block's first month: neither decides anything.
template <class L> [[gnu::always_inline]] inline watch<L> fresh_watch() {
  return {lanes::splat<L>(0.5), lanes::splat<L>(0.0)};
}

// The value after interest, g: two roundings, no fused multiply-add.
template <class L> [[gnu::always_inline]] inline L grown(const L &balance, const L &rate) {
  return balance + rate * balance;
}

// One month of each lane: `balance` a whole number (exact in a double),
// `rate` the double nearest the extended rate, at most largest_rate in
// size, `payment` the month's payment. Not forced inline, as it rounds
// with lanes::toward_zero and lanes::to_nearest: an AVX2 caller is
// flattened (see lanes.h). The kept values are the first operands of
// lanes::smaller and lanes::larger, the month's the second: see above on
// NaN.
template <class L> inline void month(L &balance, const L &rate, const L &payment, watch<L> &kept) {
  const L grown = double_month::grown(balance, rate);
  L whole;
  lanes::toward_zero(grown, whole);
  L nearest;
  lanes::to_nearest(grown, nearest);
  balance = whole - payment;
  kept.nearness = lanes::smaller(kept.nearness, lanes::magnitude(grown - nearest));
  kept.largest = lanes::larger(kept.largest, lanes::magnitude(balance));
}

// Into `sure`, a mask of the lanes whose every month since fresh_watch()
// was the extended-format month's. (Given by reference: AVX2 code calls
// it, see lanes.h.)
template <class L>
[[gnu::always_inline]] inline void certain(const watch<L> &kept, lanes::mask<L> &sure) {
  sure = (kept.nearness > margin) & (kept.largest <= largest_balance);
}

} // namespace loan::double_month

#pragma GCC diagnostic pop
