// The balance after many months for small rates, whatever the payment:
// the month map is then a translation on each of a few intervals of
// balances, and its first-return maps to shrinking windows jump over whole
// laps around the 32-bit range at once.
#pragma once

#include "extended.h"

#include <cstdint>

namespace loan {

struct months_ahead {
  int32_t balance;
  uint32_t months_left;
};

// Goes as far as it can toward the balance after `months` months, bit for
// bit what stepping month by month gives: to the end, or to a balance with
// months still left when the month map has too many pieces or the jumps
// grow too many. Needs |rate| < 1/2. What it may spend follows the
// budgets in routing.h, counted from the cost of stepping the months,
// `month_cost` a month in units of a month stepped in integers.
months_ahead advance_by_returns(ext::value rate, int32_t balance, int32_t payment, uint32_t months,
                                double month_cost = 1.0);

} // namespace loan
