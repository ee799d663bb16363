/*
 * Replays the loan month by month, as repayment_verdict does, but also notes the first month that
 * leaves a balance of 0 or less.
 */
#include "explanation.h"

#include "month_step.h"

loan::explanation loan::repayment_explanation(const loan_record &record) {
  const ext::value rate = ext::monthly_rate(record.annual_rate);
  if (loan::fails_first_month(rate, record.principal, record.payment)) {
    return decided_in_first_month;
  }
  int32_t balance = record.principal;
  int32_t payoff = loan::payoff_before_months(balance);
  const int32_t months = loan::month_count(record.years);
  for (int32_t month = 0; month < months; ++month) {
    balance = loan::next_balance(rate, balance, record.payment);
    // Only the first payoff is kept; the months run on, since a balance can wrap back above zero.
    if (payoff == never_paid && loan::paid_off(balance)) {
      payoff = month + 1;
    }
  }
  return {loan::final_verdict(balance), false, balance, payoff};
}
