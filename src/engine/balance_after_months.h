// The balance after many months, exactly as month-by-month stepping gives
// it, in time that does not grow with the number of months.
#pragma once

#include "explanation.h"
#include "extended.h"
#include "return_maps.h"

#include <cstdint>

namespace loan {

int32_t balance_after_months(ext::value rate, int32_t balance, int32_t payment, uint32_t months);

// The two halves of it. First, what needs no stepping: the closed form
// where interest never counts (no months left), else the first-return maps
// where they pay, as far as they go, else the balance as it is.
months_ahead before_stepping(ext::value rate, int32_t balance, int32_t payment, uint32_t months);

// Then the months left, by runs, single months and the cycle watch.
int32_t balance_after_stepping(ext::value rate, int32_t balance, int32_t payment, uint32_t months);

// The same balance, and the first month m (from 1) after which the balance
// is <= 0: 0 when `balance` is <= 0 already, never_paid when no month of
// the `months` gets there.
struct balance_and_payoff {
  int32_t balance;
  int32_t payoff;
};

balance_and_payoff balance_and_payoff_after_months(ext::value rate, int32_t balance,
                                                   int32_t payment, uint32_t months);

} // namespace loan
