#include "explanation.h"

#include "month_step.h"

loan::explanation loan::repayment_explanation(const loan_record &record) {
  const ext::value rate = ext::monthly_rate(record.annual_rate);
  if (loan::fails_first_month(rate, record.principal, record.payment)) {
    return {verdict::no, true, 0, never_paid};
  }
  int32_t balance = record.principal;
  int32_t payoff = balance <= 0 ? 0 : never_paid;
  const int32_t months = loan::month_count(record.years);
  for (int32_t month = 0; month < months; ++month) {
    balance = loan::next_balance(rate, balance, record.payment);
    if (payoff == never_paid && balance <= 0) {
      payoff = month + 1;
    }
  }
  return {loan::final_verdict(balance), false, balance, payoff};
}
