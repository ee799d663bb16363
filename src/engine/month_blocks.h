// Months in blocks for small rates: a block of up to 128 months of one
// record predicted and then checked all at once in vector registers, where
// stepping them would wait on each month's result in turn. Where a block
// is certain its balances are the extended-format months' bit for bit;
// elsewhere (a month's value after interest within the margin of a whole
// number or near the 32-bit range's ends, or a block that has not settled
// in its passes) the block stops before that month and the caller takes
// it in integers (integer_month).
//
// Why it is exact. A month is x' = wrap(T(x) - p), T(x) the grown value
// cut toward zero. Write T(x) = x + e(x): e is the month's change before
// the payment, at most |m| 2^31 + 1 units in size. Given the true balance
// x_0 and a guess of the changes e_0 .. e_(n-1) (`change`), the balances
// follow by prefix sums, x_(k+1) = wrap(x_0 + sum over j <= k of (e_j -
// p)) (`after`); a pass then works out each month's change afresh from
// its balance, e'_k = t(x_k) - x_k with t the double month's cut
// (double_month.h), and compares. Take the first k where the new change
// differs (`mismatch`) or the month is not certified (`doubt`, below).
// Every month before it had the change its own balance gives, from a
// balance that the changes before it give: by induction from the true
// x_0, those balances are the true ones. So a pass proves its months up
// to that k, whatever the guesses after it; a pass with neither proves
// the whole block. Only the ones before the first mismatch are kept from
// a pass; the next guesses are the new changes, and the next pass starts
// from the group of that mismatch (the balances before it stand).
//
// A month is certified where the double month's table (double_month.h,
// "Why it is certain") holds for it: |x| <= 2^31 and |m'| <= 1/2; then
// |g - G| < 2^-21 = double_month::margin, g = x + m' x the value after
// interest in doubles, G the extended one. (The table takes |g| < 2^31;
// past it, up to |g| < 2^32 with |m'| <= 2^-20, the sum's rounding is at
// most 2^-22, and the bound holds.) Where g lies farther than the margin
// from every whole number, g and G lie strictly between the same two
// neighbouring whole numbers, on the same side of zero, so their cuts
// toward zero are the same whole number: in the 32-bit range, the
// month's cut, which the conversion to int32 gives; outside it, for both,
// where the month takes INT32_MIN and the conversion gives 0x80000000,
// its value for a double out of range. (The whole numbers -2^31 and 2^31
// are among those g keeps away from, so the two agree on which side of
// the range's ends they are.) The payment's subtraction wraps in 32 bits
// in the vector as in the month.
//
// Why few passes. An error of D units in a guessed balance moves its
// interest by |m| D; where the interest crosses no whole number the change
// is right. The first guess (all changes 0) errs by the sum of the changes
// before, some sqrt(n) |m| 2^30 as balances lap the range; each pass
// multiplies the error by about |m| n, at most 2^-13 for |m| <= 2^-20
// (largest_rate) and n <= 128. So the first guess's changes, worked out
// from x_0 - k p, already give balances within a few units, and the next
// pass finds them right but for some months in a hundred: two passes, a
// third over part of a block. `most_passes` caps a block that does not
// settle, keeping what it proved.
#pragma once

#include "double_month.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace loan::month_blocks {

// Months a block holds at most, in groups of `group`, a register of
// int32 lanes: every block asked for is a whole number of groups. Time
// only: a longer block errs more in its first guess (by some sqrt(n)
// months' changes), so more of them take a second pass; at 128, fewer
// instructions a month than at 64 or 256 on the slowest lapping records.
constexpr std::size_t group = 8;
constexpr std::size_t most_months = 128;
static_assert(most_months % group == 0);

// Time only: rates above this in size need more passes than the months
// cost stepped, and below smallest_rate most blocks stop at a doubt (the
// interest itself within the margin of zero).
constexpr double largest_rate = 0x1p-20;
constexpr double smallest_rate = 0x1p-30;

// Time only: a block that needs more passes keeps the months proved.
constexpr int most_passes = 6;

// The double month's premise on the rate, and the sizes above: |m' x| <=
// 2^11, |g| < 2^32, whose rounding, 2^-21 at most, and the rate's error,
// 2^-54 2^31, leave |g - G| below the margin.
static_assert(largest_rate <= double_month::largest_rate);
static_assert(0x1p31 * (1 + largest_rate) < 0x1p32 &&
              0x1p-54 * 0x1p31 + 0x1p-42 + 0x1p-22 + 0x1p-32 < 0x1p-21);

// Whether this build and processor step blocks, and the rate's estimate
// is one they pay for.
bool usable(double estimate);

// With `balance` the true balance before them, the true balances after
// each of the next months into after[0 .. k), k returned; after.size() a
// multiple of group, at most most_months. Where k < after.size(), month
// k + 1 is doubtful or unproved: the caller takes it in integers.
std::size_t step(double estimate, int32_t payment, int32_t balance, std::span<int32_t> after);

} // namespace loan::month_blocks
