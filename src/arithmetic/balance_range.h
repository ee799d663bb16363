// The 32-bit range balances live in: as the 64-bit integers balances and
// steps are added up in, and as the floating-point edges that code
// comparing a value with the range before converting it uses.
#pragma once

#include <cstdint>

namespace loan {

constexpr int64_t lowest_balance = INT32_MIN;
constexpr int64_t highest_balance = INT32_MAX;

// The same ends as doubles: whole numbers below 2^53, exact in a double
// and in every wider format.
constexpr double lowest_balance_value = -2147483648.0;
constexpr double highest_balance_value = 2147483647.0;
static_assert(lowest_balance_value == lowest_balance && highest_balance_value == highest_balance);

// A value cut toward zero lands in the range exactly when it lies strictly
// between these: the cut moves it by less than one toward zero.
constexpr double cut_below = lowest_balance_value - 1.0;
constexpr double cut_above = highest_balance_value + 1.0;
static_assert(cut_below == -0x1p31 - 1.0 && cut_above == 0x1p31);

} // namespace loan
