// Long terms side by side: records whose balances lap the 32-bit range,
// each in a lane of 32-bit balances, eight lanes to a register, where the
// long-term engine would step their months one record at a time, to their
// term's end or to a cycle. Each
// month of a lane is the double month's (double_month.h) on a balance
// held in 32 bits, so that wrapping around the range and a grown value
// out of it (INT32_MIN) come from the conversions themselves. Where a
// block's months keep the margin they are the extended-format months bit
// for bit; a lane whose block does not is stepped again in integer months
// (integer_month) from the block's start.
//
// Why it is exact. A month is x' = wrap(T(x) - p), T(x) the grown value
// cut toward zero, or INT32_MIN where that leaves the 32-bit range. The
// lane converts x to a double (exact), works g = x + m' x in two
// roundings, m' the rate's nearest double, and cuts g toward zero into 32
// bits, which gives 0x80000000, INT32_MIN, for a g out of range; then
// subtracts p with 32-bit wrap-around. With |x| <= 2^31 and |m'| <=
// largest_rate, |g| < 2^32, and against the extended grown value G (the
// table of double_month.h, with the sum's rounding taken at 2^32):
//   m' for m        |m' - m| |x|         <= 2^-54 * 2^31 = 2^-23
//   the product     |fl53(m' x) - m' x|  <= 2^-54 * 2^16
//   the sum         below 2^32            <= 2^-22
//   the extended                          <  2^-32
// so |g - G| < 2^-21, the double month's margin. Where g lies farther
// than that from every whole number, g and G lie strictly between the
// same two neighbouring whole numbers, on the same side of zero, so they
// cut to the same whole number; -2^31 and 2^31 are among those whole
// numbers, so both are in the range or both out of it, where the month
// and the conversion both give INT32_MIN. A block keeps each lane's
// smallest distance of g from a whole number, and a lane whose distance
// is within the margin is stepped again.
//
// Cycles. Each lane keeps one balance it has had, with the month, renewed
// at doubling intervals, and a block notes whether any month's balance
// was that one. The month map depends on the balance alone, so from the
// first such month the months since the saved one repeat for ever, and
// the months left may be cut modulo their count: the lane is then no
// longer watched. A block the margin doubts is not looked into. As the
// lanes' other months are certain, the month is found again in integer
// months from the block's start.
#pragma once

#include "explanation.h"
#include "side_by_side.h"

#include <cstdint>
#include <span>

namespace loan::long_lanes {

// The rates the argument above covers, their doubles: the product below
// 2^16 and the sum below 2^32 (a correctness limit).
constexpr double largest_rate = 0x1p-16;

// Whether this build and processor step records here.
bool usable();

// Writes out[r.slot], the verdict on the balance after r.left months, for
// every record r of `work`, whose order it may change. Each rate's double
// at most largest_rate in size; any term. Fewer than fewest_in_lanes
// (routing.h), or without AVX2, one record at a time.
void step(std::span<stepped_record> work, std::span<verdict> out);

// The same with each record's balance after its months.
void step(std::span<stepped_record> work, std::span<int32_t> out);

} // namespace loan::long_lanes
