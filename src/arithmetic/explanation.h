// What lies behind a verdict: the balance the verdict judges and the month
// the loan was first paid off, for the --balance and --payoff columns.
#pragma once

#include "loan_record.h"
#include "month_step.h"

#include <cstdint>

namespace loan {

// The payoff month of a record never paid off within its term.
constexpr int32_t never_paid = -1;

struct explanation {
  verdict answer = verdict::no;
  // The first month's interest already reached the payment: no month ran,
  // so there is no balance or payoff month to show.
  bool first_month_decided = false;
  // After the term's last month; the principal when no month runs.
  int32_t balance = 0;
  // The first month m (from 1) after which the balance is <= 0; 0 when
  // the principal is <= 0 already; never_paid when neither happens. The
  // months run on after it, so a paid-off loan can still end NO.
  int32_t payoff = never_paid;
};

// The explanation of a record decided in the first month.
constexpr explanation decided_in_first_month{verdict::no, true, 0, never_paid};

// The payoff month of a record before any month has run.
inline int32_t payoff_before_months(int32_t principal) {
  return paid_off(principal) ? 0 : never_paid;
}

// What a record that runs no month is: its principal, judged.
inline explanation before_any_month(int32_t principal) {
  return {final_verdict(principal), false, principal, payoff_before_months(principal)};
}

// The plain month-by-month loop, as repayment_verdict, keeping the
// balance and the first month it reached zero or below.
explanation repayment_explanation(const loan_record &record);

} // namespace loan
