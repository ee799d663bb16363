// The balance after many months, exactly as month-by-month stepping gives
// it, in time that does not grow with the number of months.
#pragma once

#include "explanation.h"
#include "extended.h"

#include <cstdint>

namespace loan {

int32_t balance_after_months(ext::value rate, int32_t balance, int32_t payment, uint32_t months);

// The same by runs, single months and the cycle watch alone, without the
// closed form or the first-return maps: for a balance the maps have left.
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
